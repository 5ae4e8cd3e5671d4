// The review's frame cost with 100,000 items in the shown category, at the
// top of the items table and scrolled to its end. Disabled: scripts/bench-
// review runs it and judges the figures; a timed test would be flaky.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "app/update_support.hpp"
#include "ui/toolkit/headless.hpp"
#include "ui/views/draw.hpp"
#include "ui/views/view_state.hpp"

namespace {

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST(ReviewBench, DISABLED_HundredThousandItemsTopAndEnd) {
    constexpr std::uint32_t ITEMS = 100'000;
    auto report = std::make_shared<engine::ScanReport>();
    report->id = 1;
    report->roots.push_back({engine::CategoryId::UserCaches, 0, "~/Library/Caches", engine::RootState::ok()});
    report->items.reserve(ITEMS);
    engine::ItemIdSet selection;
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
        auto it = apptest::item(i, engine::CategoryId::UserCaches, "com.example.bench" + std::to_string(i),
                                (i * 7919ull) % 50'000'000, engine::ItemState::selectable(), i % 3 == 0);
        if (it.default_selected) selection.insert(it.id);
        report->items.push_back(std::move(it));
    }
    app::AppState state = app::AppState::initial(engine::HomeKind::Fixture, false);
    state.phase.data = app::Phase::Review{report, selection, 0, engine::CategoryId::UserCaches};

    ui::toolkit::Headless ui(960, 640);
    ui::views::ViewState view;
    std::vector<app::Msg> out;
    auto frame = [&] {
        out.clear();
        const double t0 = cpu_ms();
        ui.frame([&] { ui::views::draw(state, view, out); });
        return cpu_ms() - t0;
    };
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(640, 400);  // over the items table
    for (int i = 0; i < 10; ++i) frame();  // fonts, cache and layout settle
    std::vector<double> top;
    for (int i = 0; i < 60; ++i) top.push_back(frame());

    io.MouseWheel = -1e7f;  // to the end of the table
    frame();
    io.MouseWheel = 0;
    for (int i = 0; i < 10; ++i) frame();
    std::vector<double> end;
    for (int i = 0; i < 60; ++i) end.push_back(frame());

    const double t = median(top);
    const double e = median(end);
    std::printf("review-frame top %.3f ms end %.3f ms ratio %.3f\n", t, e, e / std::max(t, 1e-6));
    EXPECT_TRUE(out.empty()) << "drawing alone sends nothing";
}

}  // namespace
