// The category detail's texts from the report and the catalog.
#include "ui/views/review/detail_model.hpp"

#include <algorithm>

#include "engine/format.hpp"
#include "ui/text/text.hpp"

namespace ui::views {

using engine::CategoryState;

// True only if at least one root of this category has the Ok state. It is false when the report
// holds no root of the category at all.
bool category_has_ok_root(const engine::ScanReport& report, engine::CategoryId category) {
    return std::ranges::any_of(report.roots, [&](const engine::RootResult& root) {
        return root.category == category && root.state.kind == engine::RootState::Kind::Ok;
    });
}

std::optional<StatusText> category_state_line(std::optional<CategoryState> state, bool has_ok_root) {
    // A category with no cached state is treated as not scanned.
    switch (state.value_or(CategoryState::NotScanned)) {
        case CategoryState::Scanned: return std::nullopt;
        case CategoryState::Missing: return StatusText{"이 Mac에는 이 폴더가 없습니다.", Tone::Weak};
        case CategoryState::NeedsPermission:
            return StatusText{"권한 필요 — 전체 디스크 접근 권한이 있어야 볼 수 있습니다.", Tone::Danger};
        case CategoryState::Partial:
            // A partial category is worded by whether any of its roots was read: some were read,
            // or none could be.
            if (has_ok_root) return StatusText{"일부만 살폈습니다. 읽지 못한 곳이 있습니다.", Tone::Danger};
            return StatusText{"살피지 못했습니다. 이 묶음의 폴더를 읽지 못했습니다.", Tone::Danger};
        case CategoryState::NotScanned:
            return StatusText{"살펴보기를 멈춰서 이 묶음은 보지 않았습니다.", Tone::Weak};
    }
    // Reached only for a value outside the enumeration's named cases.
    return std::nullopt;
}

bool category_shows_nothing_found(std::uint32_t items, bool has_ok_root, bool stopped_inside) {
    // For example, with 0 items, a readable root and no stop, it returns true. With 0 items and a
    // stop inside the category, it returns false.
    return items == 0 && has_ok_root && !stopped_inside;
}

ItemNote item_note(const engine::CategorySpec& spec, const engine::ScanItem& item) {
    ItemNote note;
    // Puts the separator only between parts, so the first part stands without one.
    auto part = [&](std::string_view text) {
        if (!note.text.empty()) note.text += " · ";
        note.text += text;
    };
    switch (item.state.kind) {
        case engine::ItemState::Kind::Selectable: {
            // Whether the item's application runs can only be told from a
            // reverse-DNS name; otherwise the user should know it was not checked.
            const bool by_name = spec.guard.kind == engine::AppGuard::Kind::ByItemName;
            // Items of XdgCache are always marked unchecked. With a by-name guard, an item is
            // unchecked when its name is not valid UTF-8 or not reverse-DNS.
            const bool unchecked =
                spec.id == engine::CategoryId::XdgCache ||
                (by_name && (!engine::format::is_valid_utf8(item.name) || !engine::catalog::is_reverse_dns(item.name)));
            if (unchecked) part("실행 여부 확인 불가");
            break;
        }
        case engine::ItemState::Kind::Blocked:
            part(ui::text::block_reason(item.state.reason));
            // Only a blocked item sets the warning, which draws the note in the danger colour.
            note.warning = true;
            break;
        case engine::ItemState::Kind::AdviceOnly: part("안내만"); break;
    }
    // These parts follow the state's part in a fixed order. For example, a blocked item with
    // shared bytes reads "reason · 공유 … 제외".
    if (item.partial || item.locked_dirs != 0 || item.stuck_entries != 0) part("일부만 지워질 수 있음");
    if (item.stuck_alloc_bytes != 0) part("남을 것 " + engine::format::bytes(item.stuck_alloc_bytes));
    if (item.shared_bytes != 0) part("공유 " + engine::format::bytes(item.shared_bytes) + " 제외");
    return note;
}

}  // namespace ui::views
