// The review's row data: texts, tick states and order, without drawing.
#include "ui/views/review/rows.hpp"

#include <algorithm>
#include <cerrno>

#include "engine/format.hpp"

namespace ui::views {

using engine::CategoryState;

StatusText category_status(std::optional<CategoryState> state, std::uint32_t items, std::uint64_t bytes,
                           bool has_guide_command) {
    // A category with no cached state is treated as not scanned.
    const CategoryState s = state.value_or(CategoryState::NotScanned);
    // A category with a guide command shows its size in the weak tone.
    const Tone size_tone = has_guide_command ? Tone::Weak : Tone::Text;
    switch (s) {
        case CategoryState::NotScanned: return {"보지 않음", Tone::Weak};
        case CategoryState::NeedsPermission: return {"권한 필요", Tone::Danger};
        case CategoryState::Partial:
            // Partial with no items means nothing could be read.
            if (items == 0) return {"살피지 못함", Tone::Danger};
            return {engine::format::bytes(bytes), size_tone};
        case CategoryState::Scanned:
        // Missing is worded like Scanned: zero items gives "없음", otherwise the size.
        case CategoryState::Missing:
            if (items == 0) return {"없음", Tone::Weak};
            return {engine::format::bytes(bytes), size_tone};
    }
    // Reached only for a value outside the enumeration's named cases.
    return {"보지 않음", Tone::Weak};
}

Tone category_title_tone(std::uint32_t items) { return items > 0 ? Tone::Text : Tone::Weak; }

std::string large_status(const app::LargeJob& large) {
    if (large.is_running()) return "찾는 중";
    // For example, a report with 3 files gives "3개".
    if (const auto* report = large.done_report()) return std::to_string(report->files.size()) + "개";
    return "찾기 전";
}

// For example, with 5 selectable: 5 selected gives On, 0 gives Off, and 2 gives Partial. Zero
// selectable gives None whatever the selected count.
CategoryTick category_tick(std::uint32_t selectable, std::uint32_t selected) {
    if (selectable == 0) return CategoryTick::None;
    if (selected == selectable) return CategoryTick::On;
    if (selected == 0) return CategoryTick::Off;
    return CategoryTick::Partial;
}

app::Msg category_tick_message(engine::CategoryId category, std::uint32_t selectable, std::uint32_t selected) {
    // Selects all unless all are already selected, so a partial box (2 of 5) selects all and a
    // full box clears.
    return app::Msg::SetCategorySelected{category, selected != selectable};
}

ItemRowLook item_row_look(const engine::ScanItem& item, const engine::ItemIdSet& selection) {
    const bool selectable = item.state.is_selectable();
    // Every item but an advice-only one gets a tick. Blocked items get a tick that cannot be used,
    // and only selectable rows use the normal tone.
    return ItemRowLook{!item.state.is_advice_only(), selectable, selection.contains(item.id),
                       selectable ? Tone::Text : Tone::Weak};
}

std::optional<app::Msg> item_tick_message(const engine::ScanItem& item, const engine::ItemIdSet& selection) {
    if (!item.state.is_selectable()) return std::nullopt;
    // Asks for the opposite of the item's current membership in the selection.
    return app::Msg::SetItemSelected{!selection.contains(item.id), item.id};
}

// The comparison is strict: exactly 470 still counts as wide.
bool large_view_is_narrow(float available_width) { return available_width < LARGE_NARROW_BELOW; }

std::string large_age_text(std::int64_t now, std::optional<std::int64_t> modified_unix) {
    if (!modified_unix) return {};
    return engine::format::age(now, *modified_unix);
}

bool large_needs_files_and_folders_hint(const engine::large::LargeScanReport& report) {
    return std::ranges::any_of(report.roots, [](const engine::large::LargeRoot& root) {
        // Only a Denied root with EPERM counts. Other refusal errors do not bring up the hint.
        return root.state.kind == engine::RootState::Kind::Denied && root.state.err == EPERM;
    });
}

}  // namespace ui::views
