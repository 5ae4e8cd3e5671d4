// The review's side list: every catalog category under its section
// heading, with its status and tick box, then the large-files row.
#include <optional>
#include <string>

#include <imgui.h>

#include "engine/catalog.hpp"
#include "ui/toolkit/content_scale.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/review/review.hpp"
#include "ui/views/review/rows.hpp"
#include "ui/views/widgets.hpp"

namespace ui::views {
namespace {

// ROW_GAP replaces the horizontal item spacing for a whole row. SECTION_GAP goes above each
// heading after the first and above the large-files section.
constexpr float ROW_GAP = 2.0f;    // between a row's tick box and its button
constexpr float TICK_SIZE = 26.0f;
constexpr float ROW_HEIGHT = 30.0f;
constexpr float SECTION_GAP = 6.0f;

// Off and None both map to an empty box, but category_row never draws a box for None; it leaves
// empty space instead.
TickState tick_state(CategoryTick tick) {
    switch (tick) {
        case CategoryTick::On: return TickState::On;
        case CategoryTick::Partial: return TickState::Partial;
        case CategoryTick::Off:
        case CategoryTick::None: break;
    }
    return TickState::Off;
}

// One row: the tick box (or its empty space) and the row button, 2 apart
// and centred on one line.
class ListRow {
public:
    // spacing_ is declared before row_, so the style is pushed before the Row exists and popped
    // after it. The constructor places the cursor for the tick box.
    ListRow() : spacing_(ImGuiStyleVar_ItemSpacing, ROW_GAP), row_(ROW_HEIGHT) { row_->next(TICK_SIZE, TICK_SIZE); }
    // Moves on to the row button, which takes the rest of the width.
    void button() { row_->next(0.0f, ROW_HEIGHT); }
    // The row ends, and submits its layout item, while ROW_GAP is still the pushed spacing.
    ~ListRow() { row_.reset(); }

private:
    // Only the horizontal spacing changes; the rows keep the list's own.
    struct Spacing {
        Spacing(ImGuiStyleVar var, float x) { ImGui::PushStyleVar(var, ImVec2(x, ImGui::GetStyle().ItemSpacing.y)); }
        ~Spacing() { ImGui::PopStyleVar(); }
    } spacing_;
    std::optional<Row> row_;
};

}  // namespace

void category_row(const ViewStyle& style, const engine::CategorySpec& spec, const CategoryStats& stats,
                  const StatusText& status, Tone title_tone, bool current, ViewState& view,
                  std::vector<app::Msg>& out) {
    // The empty tick space keeps every row button at the same x. A tick click sends the message
    // built from the selectable and selected counts. A row click leaves the large-files view and
    // selects the tab.
    ListRow row;
    const CategoryTick tick = category_tick(stats.selectable, stats.selected);
    if (tick == CategoryTick::None) {
        ImGui::Dummy(ImVec2(TICK_SIZE, TICK_SIZE));
    } else {
        const std::string a11y = std::string(spec.title) + " 전체 선택";
        if (check_box(style, tick_state(tick), true, a11y).clicked) {
            out.push_back(category_tick_message(spec.id, stats.selectable, stats.selected));
        }
    }
    row.button();
    if (row_button(style, current, spec.title, tone_colour(style.palette, title_tone), status.text,
                   tone_colour(style.palette, status.tone))
            .clicked) {
        view.large_files_view = false;
        out.push_back(app::Msg::SelectTab{spec.id});
    }
}

void large_files_row(const ViewStyle& style, const std::string& status, ViewState& view) {
    // The row is held in an optional so that reset can finish its layout before the button's rect
    // r is used for scrolling.
    std::optional<ListRow> row(std::in_place);
    ImGui::Dummy(ImVec2(TICK_SIZE, TICK_SIZE));
    row->button();
    const Response r =
        row_button(style, view.large_files_view, "큰 파일", style.palette.text, status, style.palette.weak_text);
    row.reset();
    // A pending scroll request is used once: the row's vertical centre, taken relative to the
    // window's top, is scrolled to the middle of the list.
    if (view.scroll_to_large) {
        view.scroll_to_large = false;
        const float centre = (r.min.y + r.max.y) * 0.5f;
        ImGui::SetScrollFromPosY(centre - ImGui::GetWindowPos().y, 0.5f);
    }
    if (r.clicked) view.large_files_view = true;
}

// Categories appear in catalog order, and a heading is written whenever the group differs from the
// previous row's. States are shown only once the cache holds a report.
void category_list(const ViewStyle& style, const app::AppState& state, const app::Phase::Review& review,
                   const ReviewStats& stats, ViewState& view, std::vector<app::Msg>& out) {
    if (ImGui::BeginChild("vorlix_cats_list", ImVec2(0.0f, 0.0f), false)) {
        toolkit::scale_fringe();
        const bool cached = view.report_cache.report != nullptr;
        std::optional<engine::CategoryGroup> group;
        for (std::size_t i = 0; i < engine::CATEGORY_COUNT; ++i) {
            const engine::CategorySpec& spec = engine::CATALOG[i];
            if (group != spec.group) {
                if (group) space(SECTION_GAP);
                caption(style, engine::group_label(spec.group));
                group = spec.group;
            }
            const CategoryStats& s = stats.per_category[i];
            const std::optional<engine::CategoryState> st =
                cached ? std::optional(view.report_cache.states[i]) : std::nullopt;
            const StatusText status = category_status(st, s.items, s.bytes, spec.guide_command.has_value());
            const bool current = review.tab == spec.id && !view.large_files_view;
            // The index is pushed as the id scope, so equal widgets in different rows stay
            // distinct.
            ImGui::PushID(static_cast<int>(i));
            category_row(style, spec, s, status, category_title_tone(s.items), current, view, out);
            ImGui::PopID();
        }
        space(SECTION_GAP);
        caption(style, "직접 검토");
        large_files_row(style, large_status(state.large), view);
    }
    ImGui::EndChild();
}

}  // namespace ui::views
