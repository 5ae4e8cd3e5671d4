// A small hand-built scan report and helpers that drive the state machine
// through message sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "app/update.hpp"

namespace apptest {

using engine::CategoryId;
using engine::ItemId;

inline engine::ScanItem item(std::uint32_t id, CategoryId c, std::string name, std::uint64_t alloc,
                             engine::ItemState state, bool default_selected, std::uint64_t stuck = 0) {
    engine::ScanItem it;
    it.id = ItemId{id};
    it.category = c;
    it.display_name = name;
    it.display_path = "~/x/" + name;
    it.ident = engine::FileIdent{1, 100 + id, engine::FileKind::Dir};
    it.alloc_bytes = alloc;
    it.logical_bytes = alloc;
    it.entries = 1;
    it.modified_unix = 1'700'000'000;
    it.state = std::move(state);
    it.default_selected = default_selected;
    it.stuck_alloc_bytes = stuck;
    it.name = std::move(name);
    return it;
}

// Items, in catalog order:
//   0 user_caches com.example.app  selectable, default   4096
//   1 user_caches Example          selectable            8192
//   2 user_caches com.busy.app     blocked (running app) 1000
//   3 npm_cache   _cacache         selectable, default   10000, 2000 stuck
//   4 trash       old.txt          selectable            500
//   5 guide_go_mod_cache mod       advice only           999
inline engine::ScanReport small_report() {
    using engine::ItemState;
    engine::ScanReport r;
    r.id = 7;
    r.home_display = "/tmp/home";
    r.home_kind = engine::HomeKind::Fixture;
    r.home_dev = 1;
    r.home_ino = 2;
    r.fda = engine::FdaStatus::Missing;
    r.volume = engine::VolumeSpace{1'000'000, 400'000};
    r.items = {
        item(0, CategoryId::UserCaches, "com.example.app", 4096, ItemState::selectable(), true),
        item(1, CategoryId::UserCaches, "Example", 8192, ItemState::selectable(), false),
        item(2, CategoryId::UserCaches, "com.busy.app", 1000,
             ItemState::blocked(engine::BlockReason::running_app("Busy")), false),
        item(3, CategoryId::NpmCache, "_cacache", 10000, ItemState::selectable(), true, 2000),
        item(4, CategoryId::Trash, "old.txt", 500, ItemState::selectable(), false),
        item(5, CategoryId::GuideGoModCache, "mod", 999, ItemState::advice_only(), false),
    };
    return r;
}

inline engine::ScanEvent started(CategoryId c, std::uint32_t index) {
    return engine::ScanEvent::category_started(c, index, 23);
}

inline engine::CleanEvent clean_event(engine::CleanEvent::Data d) { return engine::CleanEvent{std::move(d)}; }

inline app::AppState fresh(engine::HomeKind kind = engine::HomeKind::Live) {
    return app::AppState::initial(kind, false);
}

// Dispatches every message and returns the effects of the last one as text.
inline std::string send(app::AppState& s, std::vector<app::Msg> msgs) {
    std::vector<app::Effect> last;
    for (auto& m : msgs) last = app::update(s, std::move(m));
    return app::debug_text(last);
}

inline std::string send(app::AppState& s, app::Msg msg) {
    std::vector<app::Msg> v;
    v.push_back(std::move(msg));
    return send(s, std::move(v));
}

// Scan job 1 delivered: Review with the default selection {0, 3}.
inline app::AppState in_review(engine::ScanReport report = small_report()) {
    auto s = fresh();
    send(s, {app::Msg::StartScan{}, app::Msg::ScanDone{1, std::move(report)}});
    return s;
}

inline void select_only(app::AppState& s, const std::vector<std::uint32_t>& ids) {
    auto* r = s.phase.as<app::Phase::Review>();
    for (const ItemId id : std::vector<ItemId>(r->selection.begin(), r->selection.end())) {
        app::update(s, app::Msg::SetItemSelected{false, id});
    }
    for (const auto id : ids) app::update(s, app::Msg::SetItemSelected{true, ItemId{id}});
}

// Review with exactly these items selected, then the confirmation page.
inline app::AppState in_confirming(const std::vector<std::uint32_t>& ids) {
    auto s = in_review();
    select_only(s, ids);
    app::update(s, app::Msg::PrepareClean{});
    return s;
}

// The state after the confirmation page's arming.
inline app::AppState armed(app::AppState s) {
    app::update(s, app::Msg::Arm{});
    return s;
}

// The clean of item 3 (npm only), armed and confirmed: clean job 2.
inline app::AppState in_cleaning(bool quit_guard = false) {
    auto s = in_confirming({3});
    if (quit_guard) app::update(s, app::Msg::QuitGuardInstalled{});
    app::update(s, app::Msg::Arm{});
    app::update(s, app::Msg::ConfirmClean{});
    return s;
}

inline std::string notice_of(const app::AppState& s) { return s.notice ? *s.notice : "(none)"; }

}  // namespace apptest
