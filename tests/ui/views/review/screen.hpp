// A review on screen for the drawing tests: the state, the view state and
// the frames, with the report cache and the statistics prepared each frame
// as the main view prepares them, and widgets found through the frame's
// accessibility record.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/state.hpp"
#include "app/update_support.hpp"
#include "engine/catalog.hpp"
#include "engine/scan.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/access/a11y.hpp"
#include "ui/views/review/headless.hpp"
#include "ui/views/review/review.hpp"
#include "ui/views/main_view_figures.hpp"
#include "ui/views/view_style.hpp"

namespace reviewtest {

using ui::toolkit::access::a11y::Node;
using ui::toolkit::access::a11y::Role;

class Screen {
public:
    explicit Screen(engine::ScanReport report, ImVec2 display = ImVec2(960, 640))
        : ui_(display), state_(apptest::in_review(std::move(report))) {
        ui::theme::apply_both(ui_.toolkit().context());
    }

    app::AppState& state() { return state_; }
    app::Phase::Review& review() { return *state_.phase.as<app::Phase::Review>(); }
    ui::views::ViewState& view() { return view_; }
    std::vector<app::Msg>& out() { return out_; }
    Headless& ui() { return ui_; }

    // One frame of `what` with everything it needs prepared.
    using Body = std::function<void(const ui::views::ViewStyle&, const ui::views::ReviewStats&)>;
    void frame(const Body& what) {
        ui_.frame([&] {
            ui::toolkit::access::a11y::current().clear();
            const auto style = ui::views::make_view_style();
            ui::views::sync_report_cache(view_.report_cache, review().report, review().tab);
            const auto stats = ui::views::review_stats(*review().report, review().selection);
            what(style, stats);
        });
    }
    void frames(const Body& what, int n = 3) {
        for (int i = 0; i < n; ++i) frame(what);
    }

    // The side list in a 318-wide child, as the side panel holds it.
    Body list() {
        return [this](const auto& style, const auto& stats) {
            ImGui::BeginChild("side", ImVec2(318, 0));
            ui::views::category_list(style, state_, review(), stats, view_, out_);
            ImGui::EndChild();
        };
    }
    Body detail() {
        return [this](const auto& style, const auto& stats) {
            ui::views::category_detail(style, state_, review(), stats, view_, out_);
        };
    }

    const std::vector<Node>& nodes() { return ui::toolkit::access::a11y::current().nodes(); }
    // The n-th widget of the role and label (counting from 0); fails the test when missing.
    Node node(Role role, std::string_view label, std::size_t n = 0) {
        for (const auto& node : nodes()) {
            if (node.role == role && node.label == label && n-- == 0) return node;
        }
        ADD_FAILURE() << "no widget " << label;
        return Node{};
    }
    bool has(Role role, std::string_view label) {
        return ui::toolkit::access::a11y::current().find(role, label) != nullptr;
    }

    // Clicks the widget's centre and returns the messages of those frames.
    std::vector<app::Msg> click(const Node& n, const Body& what) {
        out_.clear();
        const ImVec2 at(n.rect.cx(), n.rect.cy());
        ui_.pointer(at, false);
        frame(what);
        ui_.pointer(at, true);
        frame(what);
        ui_.pointer(at, false);
        frame(what);
        ui_.pointer(ImVec2(-100, -100), false);
        return std::move(out_);
    }

private:
    Headless ui_;
    app::AppState state_;
    ui::views::ViewState view_;
    std::vector<app::Msg> out_;
};

// The report with an ok root in every category, as a scan that read them all.
inline engine::ScanReport with_roots(engine::ScanReport r) {
    for (const auto c : engine::ALL_CATEGORIES) r.roots.push_back({c, 0, "~/root", engine::RootState::ok()});
    return r;
}

template <class T>
const T* only(const std::vector<app::Msg>& msgs) {
    if (msgs.size() != 1) {
        ADD_FAILURE() << msgs.size() << " messages";
        return nullptr;
    }
    return std::get_if<T>(&msgs[0].data);
}

}  // namespace reviewtest
