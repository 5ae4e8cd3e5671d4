// The window's panels and central screens other than the review's own:
// header, action bar, the idle, scanning, cleaning and fatal pages, the
// confirmation page, and the done and aborted screens.
#pragma once

#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "engine/clean_records.hpp"
#include "engine/plan.hpp"
#include "ui/views/main_view_figures.hpp"
#include "ui/views/view_state.hpp"
#include "ui/views/view_style.hpp"

namespace ui::views {

// The top panel's content: title row, disk line and banners.
void header(const ViewStyle& style, const app::AppState& state, const ViewState& view, std::vector<app::Msg>& out,
            bool is_fatal, bool idle_or_review);

// The bottom bar's one row. `stats` is present in Review only.
void action_bar(const ViewStyle& style, const app::AppState& state, std::vector<app::Msg>& out,
                const ReviewStats* stats, ViewState& view);

void idle_screen(const ViewStyle& style, const app::AppState& state, std::vector<app::Msg>& out);
void scanning_screen(const ViewStyle& style, const app::Phase::Scanning& scanning);
void cleaning_screen(const ViewStyle& style, const app::AppState& state, const app::Phase::Cleaning& cleaning);
void fatal_screen(const ViewStyle& style, std::string_view message);

// Everything the confirmation page reads; its four bookkeeping fields live
// in the ViewState.
struct ConfirmInputs {
    bool dry_run = false;
    const engine::PlanSummary* summary = nullptr;
    const ConfirmNotes* notes = nullptr;
    bool ticked = false;
    bool armed = false;
};
void confirm_screen(const ViewStyle& style, const ConfirmInputs& in, ViewState& view, std::vector<app::Msg>& out);

// `issues` holds the report's issue lines; its generation names the list's
// scroll area, so that every new report's list opens at its top.
void done_screen(const ViewStyle& style, bool dry_run, const engine::CleanReport& report, const app::AppState& state,
                 const DoneCache& issues);
void aborted_screen(const ViewStyle& style, const app::Phase::Aborted& aborted);

}  // namespace ui::views
