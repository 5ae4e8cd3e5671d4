/*
 * Runs the window's state machine. update passes one message to a Step handler, which changes the
 * AppState in place and collects the effects the application object must carry out; then update
 * applies a rule that holds after every message. Each scan, clean or large-file job takes a fresh
 * id from next_job, and every progress, result or failure message carries it back, so messages
 * from a stopped or replaced job are dropped by comparing ids. Phases move from Idle, Review, Done
 * or Aborted to Scanning, then to Review, Confirming, Cleaning, and finally Done or Aborted;
 * Confirming and Cleaning are locked, which keeps the permission guide closed. The helpers after
 * update sit outside the unnamed namespace, so they can be called directly as well as through the
 * handlers.
 */
#include "app/update.hpp"

#include <string>
#include <utility>

namespace app {
namespace {

using engine::CategoryId;
using engine::ItemId;
using engine::report::sat_add;

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

// Saturates at UINT32_MAX instead of wrapping to zero, so a count never falls.
std::uint32_t sat_inc(std::uint32_t n) { return n == UINT32_MAX ? n : n + 1; }

// Clamps a size_t count to fit the 32-bit fields of Phase.
std::uint32_t clamp_u32(std::size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n); }

// In a locked phase the guide is closed on entry and cannot be reopened, and Relaunch is refused.
bool locked(const Phase& p) { return p.is<Phase::Confirming>() || p.is<Phase::Cleaning>(); }

// A scan may start only from these resting phases; Scanning, Confirming, Cleaning and Fatal refuse
// it.
bool startable(const Phase& p) {
    return p.is<Phase::Idle>() || p.is<Phase::Review>() || p.is<Phase::Done>() || p.is<Phase::Aborted>();
}

bool bundle_path_known(const AppState& s) { return s.launch.bundle.has_value(); }

// The post-increment hands out the current value, so ids start at 1 and no two jobs share one.
JobId take_job(AppState& s) { return s.next_job++; }

// Recomputed from the finished list on each call, with saturating addition, so bytes cannot wrap
// around.
std::uint64_t done_sum(const Phase::Scanning& sc) {
    std::uint64_t sum = 0;
    for (const auto& [category, bytes] : sc.done) sum = sat_add(sum, bytes);
    return sum;
}

// A running large-file search ends when a scan or a clean starts; its late
// result is dropped by its id.
void stop_large_search(AppState& s, std::vector<Effect>& out) {
    if (auto job = s.large.running_job()) {
        s.large.data = LargeJob::None{};
        out.emplace_back(Effect::Cancel{*job});
    }
}

// The handlers of step one, one per message kind.
struct Step {
    // Holds references to the state and the effect list for a single update call; std::visit picks
    // the overload for the message kind.
    AppState& s;
    std::vector<Effect>& out;

    void operator()(Msg::StartScan&) {
        if (!startable(s.phase)) return;
        stop_large_search(s, out);
        const JobId job = take_job(s);
        Phase::Scanning sc;
        sc.job = job;
        s.phase.data = std::move(sc);
        s.notice.reset();
        // Scan goes before Probe, so a start with a large search running yields [Cancel(old),
        // Scan(new), Probe].
        out.emplace_back(Effect::Scan{job});
        out.emplace_back(Effect::Probe{});
    }

    // Only marks the request and cancels the job; the phase changes later, when the job's own done
    // or failed message arrives.
    void operator()(Msg::Stop&) {
        if (auto* sc = s.phase.as<Phase::Scanning>()) {
            sc->stop_requested = true;
            s.notice = std::string(NOTICE_SCAN_STOP);
            out.emplace_back(Effect::Cancel{sc->job});
        } else if (auto* cl = s.phase.as<Phase::Cleaning>()) {
            cl->stop_requested = true;
            // A close request already said more than a stop would.
            if (s.notice != close_notice(s.quit_guard)) s.notice = std::string(NOTICE_CLEAN_STOP);
            out.emplace_back(Effect::Cancel{cl->job});
        }
    }

    void operator()(Msg::SelectTab& m) {
        if (auto* r = s.phase.as<Phase::Review>()) r->tab = m.category;
    }

    void operator()(Msg::SetItemSelected& m) {
        if (auto* r = s.phase.as<Phase::Review>()) {
            // The notice is cleared only when the selection actually changed, so clicking an
            // unselectable or already-set item leaves it shown.
            if (set_selected(*r, {m.item}, m.selected)) s.notice.reset();
        }
    }

    void operator()(Msg::SetCategorySelected& m) {
        if (auto* r = s.phase.as<Phase::Review>()) {
            if (set_selected(*r, category_item_ids(*r->report, m.category), m.selected)) s.notice.reset();
        }
    }

    void operator()(Msg::PrepareClean&) {
        auto* r = s.phase.as<Phase::Review>();
        if (!r) return;
        auto plan = engine::CleanPlan::build(*r->report, r->selection);
        // An Empty plan error gets its own notice and any other error the general one; in both
        // cases the phase stays Review.
        if (!plan) {
            s.notice = std::string(plan.error().kind == engine::PlanError::Kind::Empty ? NOTICE_EMPTY_SELECTION
                                                                                        : NOTICE_PLAN_FAILED);
            return;
        }
        Phase::Confirming c;
        c.summary = plan->summary();
        c.plan = std::move(*plan);
        // The review moves into Confirming intact, so CancelConfirm can restore its report,
        // selection and tab.
        c.review = std::move(*r);
        s.phase.data = std::move(c);
        s.notice.reset();
    }

    void operator()(Msg::SetExtraConfirm& m) {
        if (auto* c = s.phase.as<Phase::Confirming>()) c->extra_confirm_ticked = m.ticked;
    }

    void operator()(Msg::ConfirmClean&) {
        auto* c = s.phase.as<Phase::Confirming>();
        // Requires Confirming, armed set by Arm, and, when the summary asks for extra
        // confirmation, the tick box; otherwise the message does nothing.
        if (!c || !c->armed || (c->summary.extra_confirm && !c->extra_confirm_ticked)) return;
        stop_large_search(s, out);
        const JobId job = take_job(s);
        // The plan is moved out before the phase is replaced, because that assignment destroys the
        // Confirming that c points to.
        engine::CleanPlan plan = std::move(c->plan);
        Phase::Cleaning cl;
        cl.summary = std::move(c->summary);
        // Starts with the planned count; ItemStarted events later overwrite it with the total the
        // engine reports.
        cl.total = cl.summary.count;
        cl.job = job;
        s.phase.data = std::move(cl);  // releases the kept review
        s.notice.reset();
        out.emplace_back(Effect::Clean{std::move(plan), job});
    }

    void operator()(Msg::CancelConfirm&) {
        if (auto* c = s.phase.as<Phase::Confirming>()) {
            Phase::Review r = std::move(c->review);
            s.phase.data = std::move(r);
        }
    }

    void operator()(Msg::StartOver&) {
        if (s.phase.is<Phase::Done>() || s.phase.is<Phase::Aborted>()) {
            s.phase.data = Phase::Idle{};
            s.notice.reset();
        }
    }

    void operator()(Msg::CopyGuideCommand& m) {
        const auto& cmd = engine::catalog::spec(m.category).guide_command;
        // Categories with no guide command in the catalog emit nothing.
        if (cmd) out.emplace_back(Effect::CopyText{std::string(*cmd)});
    }

    void operator()(Msg::GrantAccess&) {
        bool waiting_now = false;
        // The guide moves to Waiting only if it is shown and access is not yet granted; the
        // settings open either way.
        if (guide_is_open(s.guide) && s.fda != engine::FdaStatus::Granted) {
            s.guide = PermissionGuide::Waiting;
            waiting_now = true;
        }
        out.emplace_back(Effect::OpenPrivacySettings{});
        // The helper appears only when the guide has just entered Waiting, for a bundle launch
        // whose bundle path is known.
        if (waiting_now && s.launch.kind.is_bundle() && bundle_path_known(s)) {
            out.emplace_back(Effect::ShowPermissionHelper{});
        }
    }

    void operator()(Msg::CheckAccess&) { out.emplace_back(Effect::Probe{}); }

    void operator()(Msg::OpenGuide&) {
        // Refused when the guide is already in any shown state or the phase is locked; the probe
        // refreshes fda for the guide to show.
        if (s.guide != PermissionGuide::Closed || locked(s.phase)) return;
        s.guide = PermissionGuide::Open;
        out.emplace_back(Effect::Probe{});
    }

    void operator()(Msg::CloseGuide&) {
        if (!guide_is_open(s.guide)) return;
        s.guide = PermissionGuide::Closed;
        out.emplace_back(Effect::HidePermissionHelper{});
    }

    void operator()(Msg::RevealApp&) {
        if (guide_is_open(s.guide) && bundle_path_known(s)) out.emplace_back(Effect::RevealInFinder{*s.launch.bundle});
    }

    void operator()(Msg::Relaunch&) {
        // Relaunch is asked for only from a shown guide, for a bundle launch with a known path, a
        // Live home and an unlocked phase.
        if (guide_is_open(s.guide) && s.launch.kind.is_bundle() && bundle_path_known(s) &&
            s.home_kind == engine::HomeKind::Live && !locked(s.phase)) {
            out.emplace_back(Effect::Relaunch{});
        }
    }

    void operator()(Msg::OpenFilesAndFolders&) { out.emplace_back(Effect::OpenFilesAndFoldersSettings{}); }

    void operator()(Msg::StartLargeScan&) {
        // A large search runs only from Review and one at a time; a repeated start while one runs
        // is ignored.
        if (!s.phase.is<Phase::Review>() || s.large.is_running()) return;
        const JobId job = take_job(s);
        s.large.data = LargeJob::Running{job};  // releases a kept report
        out.emplace_back(Effect::ScanLarge{job});
    }

    void operator()(Msg::StopLargeScan&) {
        if (auto job = s.large.running_job()) {
            s.large.data = LargeJob::None{};
            out.emplace_back(Effect::Cancel{*job});
        }
    }

    void operator()(Msg::RevealLargeFile& m) {
        const auto* report = s.large.done_report();
        // Does nothing when there is no finished report or the row is past its files; after this
        // check the cast cannot truncate.
        if (!report || m.row >= report->files.size()) return;
        auto effects = reveal_effects(report->files[static_cast<std::size_t>(m.row)].path);
        for (auto& e : effects) out.push_back(std::move(e));
    }

    void operator()(Msg::Arm&) {
        if (auto* c = s.phase.as<Phase::Confirming>()) c->armed = true;
    }

    void operator()(Msg::Disarm&) {
        if (auto* c = s.phase.as<Phase::Confirming>()) c->armed = false;
    }

    void operator()(Msg::CloseRequested&) {
        // A close only matters during Cleaning: it stops the clean like Stop, but with the close
        // notice, which a later Stop keeps.
        if (auto* cl = s.phase.as<Phase::Cleaning>()) {
            cl->stop_requested = true;
            s.notice = std::string(close_notice(s.quit_guard));
            out.emplace_back(Effect::Cancel{cl->job});
        }
    }

    void operator()(Msg::QuitGuardInstalled&) { s.quit_guard = true; }

    void operator()(Msg::LaunchInfo& m) { s.launch = std::move(m.info); }

    void operator()(Msg::Focused&) {
        // Only Waiting becomes Returned, so further focus events while Returned or NotYetVisible
        // do nothing.
        if (s.guide != PermissionGuide::Waiting) return;
        s.guide = PermissionGuide::Returned;
        out.emplace_back(Effect::Probe{});
    }

    void operator()(Msg::ScanProgress& m) {
        auto* sc = s.phase.as<Phase::Scanning>();
        // Progress from another job, or progress arriving after the phase has left Scanning, is
        // dropped.
        if (sc && sc->job == m.job) on_scan_progress(*sc, m.event);
    }

    void operator()(Msg::ScanDone& m) {
        const auto* sc = s.phase.as<Phase::Scanning>();
        if (sc && sc->job == m.job) on_scan_done(s, std::move(m.report));
    }

    void operator()(Msg::CleanProgress& m) {
        auto* cl = s.phase.as<Phase::Cleaning>();
        if (cl && cl->job == m.job) on_clean_progress(*cl, m.event);
    }

    void operator()(Msg::CleanDone& m) {
        const auto* cl = s.phase.as<Phase::Cleaning>();
        // A result for another job, or one arriving outside Cleaning, is dropped.
        if (!cl || cl->job != m.job) return;
        s.phase.data = Phase::Done{std::make_shared<const engine::CleanReport>(std::move(m.report))};
        s.notice.reset();
        out.emplace_back(Effect::Probe{});
    }

    void operator()(Msg::LargeScanDone& m) {
        // With no search running, running_job() is nullopt, which never equals an id, so the
        // result is dropped.
        if (s.large.running_job() != m.job) return;
        s.large.data = LargeJob::Done{std::make_shared<const engine::large::LargeScanReport>(std::move(m.report))};
    }

    void operator()(Msg::JobFailed& m) {
        // Checks the large search, then the scan, then the clean; ids are never reused, so at most
        // one matches, and an unknown id changes nothing.
        if (s.large.running_job() == m.job) {
            s.large.data = LargeJob::None{};
            s.notice = std::string(NOTICE_LARGE_FAILED);
            return;
        }
        if (const auto* sc = s.phase.as<Phase::Scanning>(); sc && sc->job == m.job) {
            // A failed scan goes back to Idle rather than Review, because it leaves no report.
            s.phase.data = Phase::Idle{};
            s.notice = std::string(NOTICE_SCAN_FAILED);
            return;
        }
        if (auto* cl = s.phase.as<Phase::Cleaning>(); cl && cl->job == m.job) {
            // Copies the clean's progress, so the Aborted screen can show how far it got.
            Phase::Aborted a;
            a.summary = std::move(cl->summary);
            a.message = std::move(m.message);
            a.current = std::move(cl->current);
            a.shown_bytes = cl->shown_bytes;
            a.done_bytes = cl->done_bytes;
            a.index = cl->index;
            a.total = cl->total;
            a.done_items = cl->done_items;
            s.phase.data = std::move(a);
            s.notice.reset();
            out.emplace_back(Effect::Probe{});
        }
    }

    void operator()(Msg::ProbeDone& m) {
        // fda and volume are stored from every probe, but the guide only moves while polling.
        // Returned without access becomes NotYetVisible; Waiting without access stays Waiting.
        s.fda = m.fda;
        s.volume = m.volume;
        if (!guide_is_polling(s.guide)) return;
        if (m.fda == engine::FdaStatus::Granted) {
            s.guide = PermissionGuide::Granted;
            out.emplace_back(Effect::HidePermissionHelper{});
        } else if (s.guide == PermissionGuide::Returned) {
            s.guide = PermissionGuide::NotYetVisible;
        }
    }
};

}  // namespace

std::string_view close_notice(bool quit_guard) {
    return quit_guard ? NOTICE_CLOSE_WITH_GUARD : NOTICE_CLOSE_WITHOUT_GUARD;
}

std::vector<Effect> update(AppState& state, Msg msg) {
    std::vector<Effect> out;
    // Fatal is final: every message is ignored and no effects are returned.
    if (state.phase.is<Phase::Fatal>()) return out;

    std::visit(Step{state, out}, msg.data);

    // Entering a locked phase closes the guide, whatever brought it there.
    if (guide_is_open(state.guide) && locked(state.phase)) {
        state.guide = PermissionGuide::Closed;
        // This hide effect comes after the handler's own effects; for example, PrepareClean with
        // the guide Open yields just [HidePermissionHelper].
        out.emplace_back(Effect::HidePermissionHelper{});
    }
    return out;
}

// Ids missing from the report are skipped, and the sum saturates instead of wrapping.
std::uint64_t selected_bytes(const engine::ScanReport& report, const engine::ItemIdSet& selection) {
    std::uint64_t sum = 0;
    for (const ItemId id : selection) {
        if (const auto* item = report.find(id)) sum = sat_add(sum, item->expected_bytes());
    }
    return sum;
}

// Builds Review with the report's default selection and opens the first category, in
// ALL_CATEGORIES order, that has any item. If the report has no items, the first category opens.
void on_scan_done(AppState& state, engine::ScanReport report) {
    auto shared = std::make_shared<const engine::ScanReport>(std::move(report));
    Phase::Review r;
    r.selection = shared->default_selection();
    r.selected_bytes = selected_bytes(*shared, r.selection);
    r.tab = engine::ALL_CATEGORIES.front();
    for (const CategoryId c : engine::ALL_CATEGORIES) {
        bool has_item = false;
        for (const auto& item : shared->items) {
            if (item.category == c) {
                has_item = true;
                break;
            }
        }
        if (has_item) {
            r.tab = c;
            break;
        }
    }
    // A cancelled scan still reaches Review with what it found, only adding a notice.
    if (shared->cancelled) {
        state.notice = std::string(NOTICE_SCAN_CANCELLED);
    } else {
        state.notice.reset();
    }
    // An Unknown fda or a missing volume keeps the values from earlier probes instead of
    // overwriting them.
    if (shared->fda != engine::FdaStatus::Unknown) state.fda = shared->fda;
    if (shared->volume) state.volume = shared->volume;
    r.report = std::move(shared);
    state.phase.data = std::move(r);
}

// Ids missing from the report, or whose items are not selectable, are skipped. Returns whether any
// insert or erase changed the selection, and recomputes selected_bytes only then.
bool set_selected(Phase::Review& review, const std::vector<ItemId>& ids, bool selected) {
    bool changed = false;
    for (const ItemId id : ids) {
        const auto* item = review.report ? review.report->find(id) : nullptr;
        if (!item || !item->state.is_selectable()) continue;
        if (selected) {
            changed |= review.selection.insert(id).second;
        } else {
            changed |= review.selection.erase(id) > 0;
        }
    }
    if (changed) review.selected_bytes = selected_bytes(*review.report, review.selection);
    return changed;
}

void on_scan_progress(Phase::Scanning& sc, const engine::ScanEvent& ev) {
    using K = engine::ScanEvent::Kind;
    // For example, with done [(A, 100)], Walking 40 in B shows 140, then CategoryDone for B with
    // 50 shows 150.
    switch (ev.kind) {
        case K::CategoryStarted:
            sc.current = ev.category;
            sc.total = ev.total;
            sc.bytes = done_sum(sc);
            break;
        case K::Walking:
            sc.current = ev.category;
            sc.bytes = sat_add(done_sum(sc), ev.alloc_bytes);
            break;
        case K::CategoryDone:
            sc.done.emplace_back(ev.category, ev.alloc_bytes);
            sc.current.reset();
            sc.done_count = clamp_u32(sc.done.size());
            sc.bytes = done_sum(sc);
            break;
    }
}

// shown_bytes resets to done_bytes at each item start, and Progress adds the item's bytes so far:
// done 300 plus progress 20 shows 320. ItemDone then adds the removed bytes, not the last progress
// value.
void on_clean_progress(Phase::Cleaning& cl, const engine::CleanEvent& ev) {
    using E = engine::CleanEvent;
    std::visit(Overloaded{
                   [&](const E::ItemStarted& e) {
                       cl.index = e.index;
                       cl.total = e.total;
                       cl.current = e.display_path;
                       cl.shown_bytes = cl.done_bytes;
                   },
                   [](const E::ItemAccepted&) {},
                   [](const E::EnteringDir&) {},
                   [&](const E::Progress& e) { cl.shown_bytes = sat_add(cl.done_bytes, e.alloc_bytes); },
                   [&](const E::ItemDone& e) {
                       cl.done_items = sat_inc(cl.done_items);
                       cl.done_bytes = sat_add(cl.done_bytes, e.removed_alloc_bytes);
                       cl.shown_bytes = cl.done_bytes;
                   },
               },
               ev.data);
}

// Returns the ids in the report's order, including items that cannot be selected; set_selected
// filters those out.
std::vector<ItemId> category_item_ids(const engine::ScanReport& report, CategoryId category) {
    std::vector<ItemId> ids;
    for (const auto& item : report.items) {
        if (item.category == category) ids.push_back(item.id);
    }
    return ids;
}

// Returns a list so the caller can append it to its own effects; the list always holds a single
// RevealInFinder.
std::vector<Effect> reveal_effects(std::string_view path) {
    std::vector<Effect> out;
    out.emplace_back(Effect::RevealInFinder{std::string(path)});
    return out;
}

}  // namespace app
