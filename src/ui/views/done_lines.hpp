// What the done and aborted screens say: the figures of a clean report and
// how far a failed clean got.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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
// "원인: {}" with the failure's message.
std::string aborted_cause(const app::Phase::Aborted& aborted);

inline constexpr std::string_view DRY_RUN_TITLE = "모의 정리 결과";
inline constexpr std::string_view DRY_RUN_LINE = "아무것도 지우지 않았습니다. 아래 숫자는 지웠다면 풀렸을 양입니다.";
inline constexpr std::string_view SNAPSHOT_NOTE =
    "스냅샷·복제 블록이 있거나 다른 프로그램이 파일을 열어 두면 공간이 바로 풀리지 않습니다";
inline constexpr std::string_view ABORTED_TITLE = "정리가 비정상 종료되었습니다.";
inline constexpr std::string_view ABORTED_ADVICE = "다시 살펴보면 지금 상태를 볼 수 있습니다.";

// What a screen reader hears as the page opens: the heading, then the page's
// lines below it in their order, one a line.
struct DoneNotice {
    std::string name;
    std::string text;
    bool operator==(const DoneNotice&) const = default;
};
DoneNotice done_notice(bool dry_run, const DoneTexts& texts);
std::string aborted_notice_text(const app::Phase::Aborted& aborted);

}  // namespace ui::views
