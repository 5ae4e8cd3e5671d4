// The review's row data that needs no drawing: the category list's status
// texts, the tick boxes' states and messages, the items' look, and the
// large files' age texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "engine/report.hpp"
#include "ui/views/tone.hpp"

namespace ui::views {

struct StatusText {
    std::string text;
    Tone tone = Tone::Text;

    bool operator==(const StatusText&) const = default;
};

// The category row's status from its cached state (absent counts as not
// scanned), its item count and bytes, and whether it only advises.
StatusText category_status(std::optional<engine::CategoryState> state, std::uint32_t items, std::uint64_t bytes,
                           bool has_guide_command);
// A category's title is weak when it holds nothing.
Tone category_title_tone(std::uint32_t items);

// "찾기 전", "찾는 중" or "{}개" with the number of found files.
std::string large_status(const app::LargeJob& large);

// What a category's tick box shows: none when nothing in it can be chosen.
enum class CategoryTick : std::uint8_t { None, Off, On, Partial };
CategoryTick category_tick(std::uint32_t selectable, std::uint32_t selected);
// A click selects everything unless everything is selected already.
app::Msg category_tick_message(engine::CategoryId category, std::uint32_t selectable, std::uint32_t selected);

// How one items-table row looks.
struct ItemRowLook {
    bool has_tick = false;     // advice-only items have none
    bool tick_enabled = false; // only selectable items can be ticked
    bool ticked = false;
    Tone tone = Tone::Text;

    bool operator==(const ItemRowLook&) const = default;
};
ItemRowLook item_row_look(const engine::ScanItem& item, const engine::ItemIdSet& selection);
// The message of a click on an item's tick box; none for an item that cannot
// be chosen.
std::optional<app::Msg> item_tick_message(const engine::ScanItem& item, const engine::ItemIdSet& selection);

// The large-file table leaves out its age column below this width.
inline constexpr float LARGE_NARROW_BELOW = 470.0f;
bool large_view_is_narrow(float available_width);
// The age of a large file at `now`, empty when it has no modification time.
std::string large_age_text(std::int64_t now, std::optional<std::int64_t> modified_unix);
// Whether a searched folder was refused by the user or the system (EPERM):
// then the Files and Folders hint is shown, once.
bool large_needs_files_and_folders_hint(const engine::large::LargeScanReport& report);

}  // namespace ui::views
