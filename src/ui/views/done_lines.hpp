// What the done and aborted screens say: the figures of a clean report and
// how far a failed clean got.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "engine/clean_records.hpp"

namespace ui::views {

struct DoneTexts {
    bool dry_run_title = false;              // "모의 정리 결과" and its line
    std::string headline;                    // "{} 확보(예상)"
    std::optional<std::string> disk;         // free space before and after, or the last known
    std::string counts;
    std::optional<std::string> cancelled;    // danger colour
    std::optional<std::string> shared;       // shared files whose space stays
    bool snapshot_note = false;              // the free space grew by much less than was removed

    bool operator==(const DoneTexts&) const = default;
};

// `known_volume` is the window's last known volume space.
DoneTexts done_texts(const engine::CleanReport& report, const std::optional<engine::VolumeSpace>& known_volume);

// After a real clean with both volume figures: whether the free space grew by
// less than four fifths of the removed bytes. Exact for every input: a gain
// that is negative or beyond 64 bits neither wraps nor hides the note.
bool snapshot_note_shown(const engine::CleanReport& report);

// "항목 {}/{}개 처리, 약 {} 확보" from the counters of a failed clean.
std::string aborted_progress(const app::Phase::Aborted& aborted);

}  // namespace ui::views
