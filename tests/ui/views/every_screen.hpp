// States of the window's screens for drawing tests and measurements: every
// phase with the odd corners that fill it (a long items table, the
// large-file table, the guide's modal), to be driven through real frames.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/update_support.hpp"
#include "ui/views/harness.hpp"

namespace viewtest {

struct Screen {
    std::string name;
    app::AppState state;
    bool large_files_view = false;
};

// A review whose app-cache category holds `n` items.
inline app::AppState review_with(std::uint32_t n) {
    engine::ScanReport r = apptest::small_report();
    r.items.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        r.items.push_back(apptest::item(i, engine::CategoryId::UserCaches, "com.example.app" + std::to_string(i),
                                        4096 + i, engine::ItemState::selectable(), i % 2 == 0));
    }
    return apptest::in_review(std::move(r));
}

inline app::AppState with_phase(app::Phase phase) {
    auto s = apptest::fresh(engine::HomeKind::Fixture);
    s.phase = std::move(phase);
    return s;
}

// A review of three items with `n` large files found.
inline app::AppState large_files(std::size_t n) {
    auto s = review_with(3);
    auto report = std::make_shared<engine::large::LargeScanReport>();
    for (std::size_t i = 0; i < n; ++i) {
        engine::large::LargeFile f;
        f.display_path = "~/Downloads/file" + std::to_string(i) + ".iso";
        f.path = "/home/u/Downloads/file" + std::to_string(i) + ".iso";
        f.alloc_bytes = 900'000'000 - i;
        report->files.push_back(f);
    }
    s.large.data = app::LargeJob::Done{report};
    return s;
}

inline std::vector<Screen> every_screen() {
    using app::Msg;
    using app::Phase;
    std::vector<Screen> out;
    auto idle = apptest::fresh(engine::HomeKind::Fixture);
    idle.volume = engine::VolumeSpace{500'000'000'000, 120'000'000'000};
    out.push_back({"idle", idle});
    auto scanning = apptest::fresh();
    apptest::send(scanning, Msg::StartScan{});
    out.push_back({"scanning", scanning});
    out.push_back({"review with 2,000 items", review_with(2000)});
    out.push_back({"large files", large_files(200), true});
    auto guide = apptest::in_review();
    apptest::send(guide, Msg::OpenGuide{});
    out.push_back({"permission guide", guide});
    out.push_back({"confirming", apptest::in_confirming({0, 1, 3, 4})});
    out.push_back({"cleaning", apptest::in_cleaning()});
    engine::CleanReport done;
    done.removed_alloc_bytes = 1'000'000;
    for (std::size_t i = 0; i < 40; ++i) {
        engine::ItemOutcome o;
        o.display_path = "~/Library/Caches/item" + std::to_string(i);
        o.status = i % 3 == 0 ? engine::ItemStatus::partially_removed() : engine::ItemStatus::removed();
        done.outcomes.push_back(o);
        done.counts.count(o.status);
    }
    out.push_back({"done", with_phase(Phase{Phase::Done{std::make_shared<const engine::CleanReport>(done)}})});
    Phase::Aborted aborted;
    aborted.message = "알 수 없는 오류";
    out.push_back({"aborted", with_phase(Phase{aborted})});
    out.push_back({"fatal", app::AppState::fatal("카탈로그 검증에 실패했습니다.")});
    return out;
}

// The screen after a few frames (the guide's backdrop fades in, tables
// settle); the last frame's draw data stays until the harness's next.
inline void settle(Harness& h, const Screen& s, int frames = 12) {
    h.view.large_files_view = s.large_files_view;
    h.frames(s.state, frames);
}

}  // namespace viewtest
