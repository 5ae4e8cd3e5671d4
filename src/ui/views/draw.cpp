// The whole window, once per frame: the header, the action bar, the review's
// side panel, the central screen of the phase and, on top, the permission
// guide's modal with its close rule.
#include "ui/views/draw.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/toolkit/content_scale.hpp"
#include "ui/toolkit/access/a11y.hpp"
#include "ui/views/issue_lines.hpp"
#include "ui/views/guide/guide.hpp"
#include "ui/views/layout.hpp"
#include "ui/views/review/review.hpp"
#include "ui/views/screens.hpp"
#include "ui/views/main_view_figures.hpp"
#include "ui/views/tab_focus.hpp"
#include "ui/views/view_style.hpp"

namespace ui::views {

namespace {

constexpr float BAR_HEIGHT = 64.0F;
constexpr float SIDE_WIDTH = 318.0F;
constexpr const char* GUIDE_ID = "vorlix_permission_guide";

constexpr ImGuiWindowFlags ROOT_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNavFocus;

// A panel: a child window at a fixed place with its margins and fill. The
// panels share keyboard navigation with the window around them.
class Panel {
public:
    Panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 margin, Color fill, ImGuiWindowFlags flags = 0) {
        ImGui::SetCursorScreenPos(pos);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit::to_vec4(fill));
        open_ = begin_child(id, std::max(size.x, 1.0F), size.y,
                            flags | ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened);
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
    }
    ~Panel() { ImGui::EndChild(); }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;
    bool open() const { return open_; }

private:
    bool open_ = false;
};

void separator(ImVec2 a, ImVec2 b) {
    ImGui::GetWindowDrawList()->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator), 1.0F);
}

void reset_other_phases(const app::Phase& phase, ViewState& view) {
    if (!phase.is<app::Phase::Confirming>()) {
        view.confirm_bottom_height.reset();
        view.confirm_list_height.reset();
        view.confirm_hint_height.reset();
        view.confirm_focus_done = false;
    }
    if (!phase.is<app::Phase::Review>()) view.large_files_view = false;
}

const DoneCache& done_lines_of(const std::shared_ptr<const engine::CleanReport>& report, DoneCache& cache) {
    if (cache.report != report || cache.scan_id != report->scan_id || cache.outcome_count != report->outcomes.size()) {
        cache.report = report;
        cache.scan_id = report->scan_id;
        cache.outcome_count = report->outcomes.size();
        cache.lines = issue_lines(*report);
        ++cache.generation;
    }
    return cache;
}

void central(const ViewStyle& style, const app::AppState& state, ViewState& view, std::vector<app::Msg>& out,
             const ReviewStats* stats, const ConfirmNotes* notes) {
    const auto& phase = state.phase;
    if (phase.is<app::Phase::Idle>()) {
        idle_screen(style, state, out);
    } else if (const auto* s = phase.as<app::Phase::Scanning>()) {
        scanning_screen(style, *s);
    } else if (const auto* r = phase.as<app::Phase::Review>()) {
        category_detail(style, state, *r, *stats, view, out);
    } else if (const auto* c = phase.as<app::Phase::Confirming>()) {
        confirm_screen(style, ConfirmInputs{state.dry_run, &c->summary, notes, c->extra_confirm_ticked, c->armed}, view,
                       out);
    } else if (const auto* c = phase.as<app::Phase::Cleaning>()) {
        cleaning_screen(style, state, *c);
    } else if (const auto* d = phase.as<app::Phase::Done>()) {
        if (d->report) done_screen(style, d->report->dry_run, *d->report, state, done_lines_of(d->report, view.done_cache));
    } else if (const auto* a = phase.as<app::Phase::Aborted>()) {
        aborted_screen(style, *a);
    } else if (const auto* f = phase.as<app::Phase::Fatal>()) {
        fatal_screen(style, f->message);
    }
}

bool escape_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) return false;
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

// The guide's modal frame and its close rule. ImGui keeps a popup open
// until it is closed explicitly, so a guide the state has closed closes
// its popup here too.
void guide_modal(const ViewStyle& style, const app::AppState& state, ViewState& view, std::vector<app::Msg>& out) {
    const bool wanted = app::guide_is_open(state.guide);
    const ImGuiID popup_id = ImGui::GetID(GUIDE_ID);
    const bool was_open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
    if (!wanted && !was_open) return;
    if (wanted && !was_open) ImGui::OpenPopup(GUIDE_ID);

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const auto size = guide_modal_size(vp->WorkSize.x, vp->WorkSize.y);
    const auto& p = style.palette;
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5F, vp->WorkPos.y + vp->WorkSize.y * 0.5F),
                            ImGuiCond_Always, ImVec2(0.5F, 0.5F));
    ImGui::SetNextWindowSize(ImVec2(size.width + 44.0F, 0.0F), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22.0F, 18.0F));
    // A modal takes the window's rounding and border, not the popup's.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0F);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, toolkit::to_vec4(p.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, toolkit::to_vec4(p.stroke));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoScrollbar;
    const bool shown = ImGui::BeginPopupModal(GUIDE_ID, nullptr, flags);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    if (!shown) return;
    toolkit::scale_fringe();
    if (!wanted) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGuiWindow* modal = ImGui::GetCurrentWindow();
    permission_guide(style, size.width, size.height_limit, state, view, out);
    const bool content_closed = !ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_AnyPopupLevel);
    const bool topmost = ImGui::GetTopMostPopupModal() == modal && GImGui->OpenPopupStack.Size > 0 &&
                         GImGui->OpenPopupStack.back().Window == modal;
    ImGui::EndPopup();

    // Close rule, after the modal is drawn.
    const ImGuiIO& io = ImGui::GetIO();
    // A backdrop click is a press and a release both outside the modal: a
    // drag across its edge, either way, is none.
    const bool backdrop = state.guide == app::PermissionGuide::Open && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                          !modal->Rect().Contains(io.MousePos) &&
                          !modal->Rect().Contains(io.MouseClickedPos[ImGuiMouseButton_Left]);
    bool escape = false;
    if (topmost && escape_pressed()) {
        escape = true;
        // Consumed: nothing drawn after the modal sees this press.
        GImGui->IO.KeysDownDuration[ImGui::GetKeyIndex(ImGuiKey_Escape)] = 1.0F;
    }
    if (backdrop || escape || content_closed) out.push_back(app::Msg::CloseGuide{});
}

}  // namespace

void draw(const app::AppState& state, ViewState& view, std::vector<app::Msg>& out) {
    // The page is the phase: a click through accessibility meant for one
    // phase's widgets presses nothing once another is drawn.
    a11y::current().clear(static_cast<std::uint32_t>(state.phase.data.index()));
    // The pages are worked by keyboard too: "취소" opens focused, and the
    // focused button answers Space and Return. ImGui refuses keyboard
    // navigation without a key map, which windowless contexts may lack.
    ImGuiIO& io = ImGui::GetIO();
    if (io.KeyMap[ImGuiKey_Space] >= 0) io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The widgets draw their own focus ring; ImGui's frames around a focused
    // item or a window its navigation picked never show.
    ImGuiStyle& imgui_style = ImGui::GetStyle();
    for (const ImGuiCol c : {ImGuiCol_NavHighlight, ImGuiCol_NavWindowingHighlight, ImGuiCol_NavWindowingDimBg}) {
        imgui_style.Colors[c].w = 0.0F;
    }
    const ViewStyle style = make_view_style();
    const auto& phase = state.phase;
    reset_other_phases(phase, view);

    std::optional<ReviewStats> stats;
    std::optional<ConfirmNotes> notes;
    const auto* review = phase.as<app::Phase::Review>();
    if (review && review->report) {
        sync_report_cache(view.report_cache, review->report, review->tab);
        stats = cached_review_stats(view.report_cache, review->selection);
    } else if (review) {
        stats = ReviewStats{};
    }
    if (const auto* c = phase.as<app::Phase::Confirming>()) notes = confirm_notes(c->summary);

    const bool is_fatal = phase.is<app::Phase::Fatal>();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 origin = vp->WorkPos;
    const ImVec2 full = vp->WorkSize;

    toolkit::FontScope body(toolkit::text::TextStyle::Body);
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(full);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0F, 0.0F));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit::to_vec4(style.palette.background));
    ImGui::Begin("vorlix_root", nullptr, ROOT_FLAGS);
    toolkit::scale_fringe();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    keep_focus_on_widgets();

    // Header: drawn straight into the window, so its height is known at once.
    float header_bottom = origin.y;
    {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 24.0F, origin.y + 12.0F));
        ImGui::BeginGroup();
        {
            RightEdge edge(origin.x + full.x - 24.0F);
            header(style, state, view, out, is_fatal, phase.is<app::Phase::Idle>() || review != nullptr);
        }
        ImGui::EndGroup();
        header_bottom = std::max(ImGui::GetItemRectMax().y, origin.y + 20.0F) + 12.0F;
    }
    separator(ImVec2(origin.x, header_bottom), ImVec2(origin.x + full.x, header_bottom));

    const float top = header_bottom + 1.0F;
    float bottom = origin.y + full.y;
    if (!is_fatal) {
        bottom -= BAR_HEIGHT + 1.0F;
        separator(ImVec2(origin.x, bottom), ImVec2(origin.x + full.x, bottom));
        Panel bar("vorlix_bar", ImVec2(origin.x, bottom + 1.0F), ImVec2(full.x, BAR_HEIGHT), ImVec2(24.0F, 0.0F),
                  style.palette.inset, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        if (bar.open()) action_bar(style, state, out, stats ? &*stats : nullptr, view);
    }
    const float middle = std::max(bottom - top, 1.0F);
    float left = origin.x;
    if (review) {
        {
            Panel side("vorlix_cats", ImVec2(origin.x, top), ImVec2(SIDE_WIDTH, middle), ImVec2(10.0F, 8.0F),
                       style.palette.inset);
            if (side.open()) category_list(style, state, *review, *stats, view, out);
        }
        separator(ImVec2(origin.x + SIDE_WIDTH, top), ImVec2(origin.x + SIDE_WIDTH, bottom));
        left += SIDE_WIDTH + 1.0F;
    }
    {
        Panel center("vorlix_central", ImVec2(left, top), ImVec2(origin.x + full.x - left, middle), ImVec2(24.0F, 18.0F),
                     style.palette.background);
        if (center.open()) central(style, state, view, out, stats ? &*stats : nullptr, notes ? &*notes : nullptr);
    }
    guide_modal(style, state, view, out);
    tab_focus(a11y::current());
    remember_widget_focus();
    ImGui::End();
}

}  // namespace ui::views
