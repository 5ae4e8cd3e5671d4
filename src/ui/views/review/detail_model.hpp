// What the category detail says about the shown category, without drawing:
// the line that explains its state, its unreadable roots, whether to say
// that nothing was found, and each item's note.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/report.hpp"
#include "ui/views/review/rows.hpp"

namespace ui::views {

// Whether any of the report's roots of the category could be read.
bool category_has_ok_root(const engine::ScanReport& report, engine::CategoryId category);

// The line under the description; none for a completely scanned category.
std::optional<StatusText> category_state_line(std::optional<engine::CategoryState> state, bool has_ok_root);

// "이 묶음에서 찾은 것이 없습니다." applies only when the category is empty
// and a root was readable: otherwise the state line already says why. A
// category the scan was stopped in was not seen to the end, so an empty one
// has not been found empty.
bool category_shows_nothing_found(std::uint32_t items, bool has_ok_root, bool stopped_inside);

// Why an item cannot be chosen or will not go completely: its parts joined
// by " · "; `warning` only for a blocked item.
struct ItemNote {
    std::string text;
    bool warning = false;

    bool operator==(const ItemNote&) const = default;
};
ItemNote item_note(const engine::CategorySpec& spec, const engine::ScanItem& item);

}  // namespace ui::views
