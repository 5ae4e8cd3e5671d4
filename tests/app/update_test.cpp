// The window's state machine, driven by message sequences against a small
// hand-built report: the resulting phase, notice and effects.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "app/update.hpp"
#include "app/update_support.hpp"

namespace {

using namespace apptest;
using app::AppState;
using app::Effect;
using app::Msg;
using app::Phase;
using app::PermissionGuide;
using engine::FdaStatus;

// The notice texts are held as std::string so they compare directly with notice_of and fit the
// string fields of the case tables.
const std::string CLEAN_STOP(app::NOTICE_CLEAN_STOP);
const std::string SCAN_STOP(app::NOTICE_SCAN_STOP);
const std::string CLOSE_GUARD(app::NOTICE_CLOSE_WITH_GUARD);
const std::string CLOSE_NO_GUARD(app::NOTICE_CLOSE_WITHOUT_GUARD);

// RevealLargeFile picks files by row position. Index 1 therefore reveals the second file's full
// path, not its "~" display path.
engine::large::LargeScanReport two_large_files() {
    engine::large::LargeScanReport r;
    r.files.push_back({1, "~/Downloads/a.dmg", "/home/u/Downloads/a.dmg", 300'000'000, 300'000'000});
    r.files.push_back({2, "~/Movies/b.mov", "/home/u/Movies/b.mov", 200'000'000, 200'000'000});
    return r;
}

// scan_id 7 matches small_report's id, the scan the clean was planned from.
engine::CleanReport clean_report() {
    engine::CleanReport r;
    r.scan_id = 7;
    r.dry_run = false;
    return r;
}

// One row of a message-sequence table.
struct Row {
    const char* name;
    // Builds a new state for every row, so rows never share or leak state into each other.
    std::function<AppState()> start;
    std::vector<Msg> msgs;
    const char* phase;
    // notice_of's placeholder, so a missing notice is distinct from an empty string.
    std::string notice;   // "(none)" for no notice
    // send reports only the last message's effects; earlier messages in the row may emit others.
    std::string effects;  // of the last message
};

// Each row replays its messages on its own start state, then checks the phase label, the notice
// and the last effects.
void run_rows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AppState s = row.start();
        const std::string effects = send(s, row.msgs);
        EXPECT_EQ(app::phase_label(s.phase), row.phase);
        EXPECT_EQ(notice_of(s), row.notice);
        EXPECT_EQ(effects, row.effects);
    }
}

TEST(AppState, StartsIdleAndTheFirstJobGetsIdOne) {
    AppState s = AppState::initial(engine::HomeKind::Fixture, true);
    EXPECT_TRUE(s.phase.is<Phase::Idle>());
    EXPECT_EQ(s.next_job, 1u);
    EXPECT_EQ(s.fda, FdaStatus::Unknown);
    EXPECT_EQ(s.guide, PermissionGuide::Closed);
    EXPECT_EQ(s.launch.kind.kind, ports::LaunchKind::Kind::Unknown);
    EXPECT_FALSE(s.launch.bundle);
    EXPECT_EQ(s.home_kind, engine::HomeKind::Fixture);
    EXPECT_TRUE(s.dry_run);
    EXPECT_FALSE(s.quit_guard);
    EXPECT_FALSE(s.volume);
    EXPECT_FALSE(s.notice);

    // The first job takes id 1 and emits a scan plus an access/volume probe, in that order.
    EXPECT_EQ(send(s, Msg::StartScan{}), "[Scan(1), Probe]");
    const auto* sc = s.phase.as<Phase::Scanning>();
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->job, 1u);
    // The Scanning phase is expected to start with a total of 23.
    EXPECT_EQ(sc->total, 23u);
    EXPECT_EQ(sc->bytes, 0u);
    EXPECT_EQ(sc->done_count, 0u);
    EXPECT_FALSE(sc->current);
    EXPECT_FALSE(sc->stop_requested);
    // The next job will take id 2.
    EXPECT_EQ(s.next_job, 2u);
}

// Job ids come from one counter shared by scans, large searches and cleans; in_cleaning uses 1 for
// the scan and 2 for the clean. Only a result or failure whose id matches the running job is
// taken; anything else is dropped without effects.
TEST(Update, JobIdsAndStaleResults) {
    const auto scanning = [] {
        auto s = fresh();
        send(s, Msg::StartScan{});
        return s;
    };
    // The review belongs to scan 1 while scan 2 runs, so scan 1's results are now stale.
    const auto rescanning = [] {  // review of scan 1, then scan 2 running
        auto s = in_review();
        send(s, Msg::StartScan{});
        return s;
    };
    // In review after scan 1, the large search takes job id 2.
    const auto large_running = [] {  // review, large search 2 running
        auto s = in_review();
        send(s, Msg::StartLargeScan{});
        return s;
    };
    // A failed scan releases its id. After a restart the running job is 2, so a late ScanDone for
    // 1 is ignored. A clean failure ends in aborted with no notice, but still emits a Probe.
    run_rows({
        {"a scan result for the current job is taken", scanning, {Msg::ScanDone{1, small_report()}}, "review",
         "(none)", "[]"},
        {"a second start while scanning does nothing", scanning, {Msg::StartScan{}}, "scanning", "(none)", "[]"},
        {"an older scan's result is dropped", rescanning, {Msg::ScanDone{1, small_report()}}, "scanning", "(none)",
         "[]"},
        {"a result for a job never started is dropped", scanning, {Msg::ScanDone{5, small_report()}}, "scanning",
         "(none)", "[]"},
        {"a failure of the current scan ends in idle", scanning, {Msg::JobFailed{1, "boom"}}, "idle",
         std::string(app::NOTICE_SCAN_FAILED), "[]"},
        {"an older scan's failure is dropped", rescanning, {Msg::JobFailed{1, "boom"}}, "scanning", "(none)", "[]"},
        {"a failed scan's late result never returns", scanning,
         {Msg::JobFailed{1, "boom"}, Msg::StartScan{}, Msg::ScanDone{1, small_report()}}, "scanning",
         std::string("(none)"), "[]"},
        {"a new scan cancels the running large search", large_running, {Msg::StartScan{}}, "scanning", "(none)",
         "[Cancel(2), Scan(3), Probe]"},
        {"the cancelled search's result is dropped", large_running,
         {Msg::StartScan{}, Msg::LargeScanDone{2, two_large_files()}}, "scanning", "(none)", "[]"},
        {"a failure of the running large search", large_running, {Msg::JobFailed{2, "boom"}}, "review",
         std::string(app::NOTICE_LARGE_FAILED), "[]"},
        {"a stopped large search's failure is dropped", large_running,
         {Msg::StopLargeScan{}, Msg::JobFailed{2, "boom"}}, "review", "(none)", "[]"},
        {"a clean result for the current job", [] { return in_cleaning(); }, {Msg::CleanDone{2, clean_report()}},
         "done", "(none)", "[Probe]"},
        {"a clean result for another job is dropped", [] { return in_cleaning(); },
         {Msg::CleanDone{1, clean_report()}}, "cleaning", "(none)", "[]"},
        {"a failure of the current clean ends in aborted", [] { return in_cleaning(); },
         {Msg::JobFailed{2, "작업 스레드를 만들지 못했습니다: x"}}, "aborted", "(none)", "[Probe]"},
        {"a clean failure for another job is dropped", [] { return in_cleaning(); }, {Msg::JobFailed{3, "boom"}},
         "cleaning", "(none)", "[]"},
    });
}

// A large search starts only from Review and only one at a time. RevealLargeFile ignores rows at
// or past the file count. A finished report outlives a new scan, but a new search or a stop
// replaces it; after a stop the job is back to its default value.
TEST(Update, LargeSearchStartsOnlyInReviewAndAReportSurvivesANewScan) {
    auto s = fresh();
    EXPECT_EQ(send(s, Msg::StartLargeScan{}), "[]");
    s = in_review();
    EXPECT_EQ(send(s, Msg::StartLargeScan{}), "[ScanLarge(2)]");
    EXPECT_EQ(send(s, Msg::StartLargeScan{}), "[]") << "one search at a time";
    EXPECT_EQ(send(s, Msg::LargeScanDone{2, two_large_files()}), "[]");
    ASSERT_NE(s.large.done_report(), nullptr);

    EXPECT_EQ(send(s, Msg::RevealLargeFile{1}), "[RevealInFinder(\"/home/u/Movies/b.mov\")]");
    EXPECT_EQ(send(s, Msg::RevealLargeFile{2}), "[]") << "row index equal to the number of files";

    // The large search used id 2, so the new scan takes 3.
    EXPECT_EQ(send(s, Msg::StartScan{}), "[Scan(3), Probe]");
    ASSERT_NE(s.large.done_report(), nullptr) << "a finished report survives the new scan";
    EXPECT_EQ(s.large.done_report()->files.size(), 2u);

    send(s, Msg::ScanDone{3, small_report()});
    EXPECT_EQ(send(s, Msg::StartLargeScan{}), "[ScanLarge(4)]");
    EXPECT_TRUE(s.large.is_running()) << "a new search releases the kept report";
    EXPECT_EQ(send(s, Msg::StopLargeScan{}), "[Cancel(4)]");
    EXPECT_EQ(s.large, app::LargeJob{});
    EXPECT_EQ(send(s, Msg::StopLargeScan{}), "[]");
    EXPECT_EQ(send(s, Msg::RevealLargeFile{0}), "[]");
}

// Without the trash, arming alone lets ConfirmClean start the clean. With trash item 4 selected,
// the extra box must also be ticked at the moment of confirming; the order of ticking and arming
// does not matter. Otherwise ConfirmClean emits nothing and the phase stays confirming.
TEST(Update, ArmingAndExtraConfirmation) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> selection;
        std::vector<Msg> before;  // between the confirmation page and the confirm press
        const char* phase;
        const char* effects;
    };
    const std::vector<Case> cases = {
        {"not armed", {3}, {}, "confirming", "[]"},
        {"armed", {3}, {Msg::Arm{}}, "cleaning", "[Clean(1 entries, scan 7, 2)]"},
        {"armed, then disarmed", {3}, {Msg::Arm{}, Msg::Disarm{}}, "confirming", "[]"},
        {"ticking is not needed without the trash", {3}, {Msg::Arm{}, Msg::SetExtraConfirm{false}}, "cleaning",
         "[Clean(1 entries, scan 7, 2)]"},
        {"trash: armed, not ticked", {3, 4}, {Msg::Arm{}}, "confirming", "[]"},
        {"trash: ticked, not armed", {3, 4}, {Msg::SetExtraConfirm{true}}, "confirming", "[]"},
        {"trash: armed and ticked", {3, 4}, {Msg::SetExtraConfirm{true}, Msg::Arm{}}, "cleaning",
         "[Clean(2 entries, scan 7, 2)]"},
        {"trash: ticked, then unticked", {3, 4}, {Msg::Arm{}, Msg::SetExtraConfirm{true}, Msg::SetExtraConfirm{false}},
         "confirming", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = in_confirming(c.selection);
        ASSERT_TRUE(s.phase.is<Phase::Confirming>());
        // Arming, disarming and ticking never emit effects themselves.
        for (auto m : c.before) EXPECT_EQ(send(s, std::move(m)), "[]");
        EXPECT_EQ(send(s, Msg::ConfirmClean{}), c.effects);
        EXPECT_EQ(app::phase_label(s.phase), c.phase);
    }
}

// Adding trash item 4 to {0, 3} gives a three-entry plan that needs extra confirmation.
// CancelConfirm restores the same review. The final clean's total is 4096 + 8000 + 500 because
// item 3's stuck bytes are excluded.
TEST(Update, ConfirmationPageKeepsTheReviewAndCleaningStartsFromTheSummary) {
    auto s = in_review();
    send(s, {Msg::SelectTab{CategoryId::Trash}, Msg::SetItemSelected{true, ItemId{4}}});
    const Phase::Review review = *s.phase.as<Phase::Review>();
    s.notice = "kept";  // a notice that only a plan or a start clears

    // Preparing a plan clears the notice and opens the confirmation page unarmed and unticked.
    EXPECT_EQ(send(s, Msg::PrepareClean{}), "[]");
    const auto* c = s.phase.as<Phase::Confirming>();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(s.notice);
    EXPECT_EQ(c->review, review);
    EXPECT_FALSE(c->armed);
    EXPECT_FALSE(c->extra_confirm_ticked);
    EXPECT_TRUE(c->summary.extra_confirm);
    EXPECT_EQ(c->summary.count, 3u);
    EXPECT_EQ(c->plan.entries.size(), 3u);

    s.notice = "kept";
    EXPECT_EQ(send(s, Msg::CancelConfirm{}), "[]");
    ASSERT_TRUE(s.phase.is<Phase::Review>());
    EXPECT_EQ(*s.phase.as<Phase::Review>(), review);
    EXPECT_EQ(notice_of(s), "kept") << "going back leaves the notice";

    // A large search running through the confirmation ends when the clean starts.
    send(s, {Msg::StartLargeScan{}, Msg::PrepareClean{}, Msg::SetExtraConfirm{true}, Msg::Arm{}});
    // Starting the clean cancels large search 2 first, then launches clean job 3.
    EXPECT_EQ(send(s, Msg::ConfirmClean{}), "[Cancel(2), Clean(3 entries, scan 7, 3)]");
    EXPECT_FALSE(s.large.is_running());
    const auto* cl = s.phase.as<Phase::Cleaning>();
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->total, 3u);
    EXPECT_EQ(cl->job, 3u);
    EXPECT_EQ(cl->summary.total_bytes, 4096u + 8000u + 500u);
    EXPECT_EQ(cl->index, 0u);
    EXPECT_EQ(cl->done_items, 0u);
    EXPECT_FALSE(cl->current);
    EXPECT_FALSE(s.notice);
}

// A stop always sets the stop text. A close sets the text that matches whether the quit guard is
// installed. A later stop keeps a close notice only if it matches the current guard state. Every
// final message re-sends Cancel(2), even a repeated stop or close.
TEST(Update, StopAndCloseNoticesAgainstTheQuitGuard) {
    struct Case {
        const char* name;
        bool guard;
        std::vector<Msg> msgs;
        std::string notice;
        const char* effects;
    };
    const std::vector<Case> cases = {
        {"stop", false, {Msg::Stop{}}, CLEAN_STOP, "[Cancel(2)]"},
        {"stop with the guard", true, {Msg::Stop{}}, CLEAN_STOP, "[Cancel(2)]"},
        {"close without the guard", false, {Msg::CloseRequested{}}, CLOSE_NO_GUARD, "[Cancel(2)]"},
        {"close with the guard", true, {Msg::CloseRequested{}}, CLOSE_GUARD, "[Cancel(2)]"},
        {"stop after a close keeps the close notice", false, {Msg::CloseRequested{}, Msg::Stop{}}, CLOSE_NO_GUARD,
         "[Cancel(2)]"},
        {"stop after a close keeps the close notice, guard", true, {Msg::CloseRequested{}, Msg::Stop{}}, CLOSE_GUARD,
         "[Cancel(2)]"},
        {"a close after a stop replaces the stop notice", false, {Msg::Stop{}, Msg::CloseRequested{}}, CLOSE_NO_GUARD,
         "[Cancel(2)]"},
        {"a close notice of the other guard state does not survive a stop", false,
         {Msg::CloseRequested{}, Msg::QuitGuardInstalled{}, Msg::Stop{}}, CLEAN_STOP, "[Cancel(2)]"},
        {"a second close after the guard arrives uses its text", false,
         {Msg::CloseRequested{}, Msg::QuitGuardInstalled{}, Msg::CloseRequested{}}, CLOSE_GUARD, "[Cancel(2)]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = in_cleaning(c.guard);
        EXPECT_EQ(send(s, c.msgs), c.effects);
        EXPECT_EQ(notice_of(s), c.notice);
        ASSERT_TRUE(s.phase.is<Phase::Cleaning>());
        // A stop or close only flags the running clean; the phase stays Cleaning until its report
        // or failure arrives.
        EXPECT_TRUE(s.phase.as<Phase::Cleaning>()->stop_requested);
    }

    // A stopped clean still ends with its report.
    auto s = in_cleaning();
    // The report of a stopped clean still moves to Done, clears the stop notice and probes.
    EXPECT_EQ(send(s, {Msg::Stop{}, Msg::CleanDone{2, clean_report()}}), "[Probe]");
    EXPECT_TRUE(s.phase.is<Phase::Done>());
    EXPECT_FALSE(s.notice);
}

// During a scan, Stop cancels job 1 with a scan-stop notice but keeps the Scanning phase. A close
// request acts only while cleaning. Stop does nothing in idle or review.
TEST(Update, StopOutsideCleaning) {
    const auto scanning = [] {
        auto s = fresh();
        send(s, Msg::StartScan{});
        return s;
    };
    run_rows({
        {"stop while scanning", scanning, {Msg::Stop{}}, "scanning", SCAN_STOP, "[Cancel(1)]"},
        {"a close request while scanning does nothing", scanning, {Msg::CloseRequested{}}, "scanning", "(none)", "[]"},
        {"stop while idle does nothing", [] { return fresh(); }, {Msg::Stop{}}, "idle", "(none)", "[]"},
        {"stop in review does nothing", [] { return in_review(); }, {Msg::Stop{}}, "review", "(none)", "[]"},
        {"a stopped scan's report enters review", scanning,
         {Msg::Stop{}, Msg::ScanDone{1, [] {
                                         auto r = small_report();
                                         r.cancelled = true;
                                         return r;
                                     }()}},
         "review", std::string(app::NOTICE_SCAN_CANCELLED), "[]"},
    });
    auto s = scanning();
    send(s, Msg::Stop{});
    EXPECT_TRUE(s.phase.as<Phase::Scanning>()->stop_requested);
}

// StartOver works only from Done or Aborted. A new scan is allowed from Idle, Review, Done and
// Aborted but not while confirming or cleaning. After a clean, the next id is 3, because the scan
// used 1 and the clean 2.
TEST(Update, PhaseMovesAndFatal) {
    const auto done = [] {
        auto s = in_cleaning();
        send(s, Msg::CleanDone{2, clean_report()});
        return s;
    };
    const auto aborted = [] {
        auto s = in_cleaning();
        send(s, Msg::JobFailed{2, "boom"});
        return s;
    };
    run_rows({
        {"start over from done", done, {Msg::StartOver{}}, "idle", "(none)", "[]"},
        {"start over from aborted", aborted, {Msg::StartOver{}}, "idle", "(none)", "[]"},
        {"start over from review does nothing", [] { return in_review(); }, {Msg::StartOver{}}, "review", "(none)",
         "[]"},
        {"scan again from done", done, {Msg::StartScan{}}, "scanning", "(none)", "[Scan(3), Probe]"},
        {"scan again from aborted", aborted, {Msg::StartScan{}}, "scanning", "(none)", "[Scan(3), Probe]"},
        {"scan again from review", [] { return in_review(); }, {Msg::StartScan{}}, "scanning", "(none)",
         "[Scan(2), Probe]"},
        {"no scan while confirming", [] { return in_confirming({3}); }, {Msg::StartScan{}}, "confirming", "(none)",
         "[]"},
        {"no scan while cleaning", [] { return in_cleaning(); }, {Msg::StartScan{}}, "cleaning", "(none)", "[]"},
        {"a plan needs review", [] { return fresh(); }, {Msg::PrepareClean{}}, "idle", "(none)", "[]"},
        {"arming needs the confirmation page", [] { return in_review(); }, {Msg::Arm{}, Msg::ConfirmClean{}},
         "review", "(none)", "[]"},
    });

    // The aborted screen keeps how far the clean got.
    auto s = in_cleaning();
    // Starts item 3 and sends one progress event, so the Cleaning phase holds a current path and
    // shown bytes when the job fails.
    send(s, {Msg::CleanProgress{2, clean_event(engine::CleanEvent::ItemStarted{0, 1, ItemId{3}, "~/.npm/_cacache"})},
             Msg::CleanProgress{2, clean_event(engine::CleanEvent::Progress{ItemId{3}, 4096, 700})}});
    const Phase::Cleaning before = *s.phase.as<Phase::Cleaning>();
    // The failure's text is kept verbatim as the Aborted message.
    EXPECT_EQ(send(s, Msg::JobFailed{2, "알 수 없는 오류"}), "[Probe]");
    const auto* a = s.phase.as<Phase::Aborted>();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->message, "알 수 없는 오류");
    // The aborted screen copies the summary, current path, shown bytes and counters from the
    // Cleaning phase at failure. With no completion event sent, done_bytes and done_items stay 0.
    EXPECT_EQ(a->summary, before.summary);
    EXPECT_EQ(a->current, std::optional<std::string>("~/.npm/_cacache"));
    EXPECT_EQ(a->shown_bytes, 700u);
    EXPECT_EQ(a->done_bytes, 0u);
    EXPECT_EQ(a->index, 0u);
    EXPECT_EQ(a->total, 1u);
    EXPECT_EQ(a->done_items, 0u);
}

// One message of every kind.
std::vector<Msg> every_message() {
    // One alternative of Msg::Data each. The size check below fails when a new message kind is
    // added but not listed here.
    return {
        Msg::StartScan{},
        Msg::Stop{},
        Msg::SelectTab{CategoryId::Trash},
        Msg::SetItemSelected{true, ItemId{1}},
        Msg::SetCategorySelected{CategoryId::UserCaches, true},
        Msg::PrepareClean{},
        Msg::SetExtraConfirm{true},
        Msg::ConfirmClean{},
        Msg::CancelConfirm{},
        Msg::StartOver{},
        Msg::CopyGuideCommand{CategoryId::GuideGoModCache},
        Msg::GrantAccess{},
        Msg::CheckAccess{},
        Msg::OpenGuide{},
        Msg::CloseGuide{},
        Msg::RevealApp{},
        Msg::Relaunch{},
        Msg::OpenFilesAndFolders{},
        Msg::StartLargeScan{},
        Msg::StopLargeScan{},
        Msg::RevealLargeFile{0},
        Msg::Arm{},
        Msg::Disarm{},
        Msg::CloseRequested{},
        Msg::QuitGuardInstalled{},
        Msg::LaunchInfo{ports::LaunchInfo{"/Applications/Vorlix.app", ports::LaunchKind::bundle(ports::Signing::Team)}},
        Msg::Focused{},
        Msg::ScanProgress{1, started(CategoryId::UserCaches, 0)},
        Msg::ScanDone{1, small_report()},
        Msg::CleanProgress{1, clean_event(engine::CleanEvent::ItemAccepted{ItemId{0}})},
        Msg::CleanDone{1, clean_report()},
        Msg::LargeScanDone{1, two_large_files()},
        Msg::JobFailed{1, "boom"},
        Msg::ProbeDone{FdaStatus::Granted, engine::VolumeSpace{1, 1}},
    };
}

TEST(Update, FatalIgnoresEveryMessage) {
    const auto msgs = every_message();
    // Keeps the list in step with the variant, so no message kind escapes the fatal check.
    ASSERT_EQ(msgs.size(), std::variant_size_v<Msg::Data>);
    for (const auto& m : msgs) {
        SCOPED_TRACE(m.data.index());
        // A fresh fatal state for each message, so one message cannot affect another's check.
        AppState s = AppState::fatal("카탈로그 검증에 실패했습니다.");
        // An open guide shows that even rules acting regardless of phase are suppressed in the
        // fatal state.
        s.guide = PermissionGuide::Open;  // not even the guide rule applies
        const AppState before = s;
        // Fatal swallows everything: no effects and a state equal to the one before.
        EXPECT_EQ(app::update(s, m), std::vector<Effect>{});
        EXPECT_EQ(s, before);
    }
}

// These requests act in any phase. Only guide categories have a command to copy; a cleaning
// category like NpmCache yields nothing.
TEST(Update, ServiceRequestsThatAlwaysApply) {
    run_rows({
        {"copy a guide command", [] { return fresh(); }, {Msg::CopyGuideCommand{CategoryId::GuideGoModCache}}, "idle",
         "(none)", "[CopyText(\"go clean -modcache\")]"},
        {"no command for a cleaning category", [] { return fresh(); }, {Msg::CopyGuideCommand{CategoryId::NpmCache}},
         "idle", "(none)", "[]"},
        {"files and folders settings", [] { return in_cleaning(); }, {Msg::OpenFilesAndFolders{}}, "cleaning",
         "(none)", "[OpenFilesAndFoldersSettings]"},
        {"a check probes", [] { return in_confirming({3}); }, {Msg::CheckAccess{}}, "confirming", "(none)",
         "[Probe]"},
    });

    auto s = fresh();
    s.volume = engine::VolumeSpace{10, 5};
    // ProbeDone replaces both the access state and the volume, unlike a scan report, which keeps a
    // known volume when it has none.
    EXPECT_EQ(send(s, Msg::ProbeDone{FdaStatus::Missing, std::nullopt}), "[]");
    EXPECT_EQ(s.fda, FdaStatus::Missing);
    EXPECT_FALSE(s.volume) << "a probe without a volume clears the known one";
    send(s, Msg::ProbeDone{FdaStatus::Granted, engine::VolumeSpace{10, 5}});
    EXPECT_EQ(s.fda, FdaStatus::Granted);
    EXPECT_EQ(s.volume, (engine::VolumeSpace{10, 5}));

    const ports::LaunchInfo info{"/Applications/Vorlix.app", ports::LaunchKind::bundle(ports::Signing::AdHoc)};
    // Both messages only record facts: the guard flag and the whole LaunchInfo value, with no
    // effects.
    EXPECT_EQ(send(s, {Msg::QuitGuardInstalled{}, Msg::LaunchInfo{info}}), "[]");
    EXPECT_TRUE(s.quit_guard);
    EXPECT_EQ(s.launch, info);
}

// debug_text prints each effect as its name, with arguments in parentheses where it has any. Clean
// shows the entry count, the scan id and the job. CopyText escapes inner quotes with backslashes,
// and an empty list prints "[]".
TEST(Update, EffectTextForm) {
    engine::CleanPlan plan;
    plan.scan_id = 9;
    plan.entries.resize(2);
    const std::vector<Effect> all = {
        Effect::Probe{},
        Effect::Scan{1},
        Effect::Clean{plan, 2},
        Effect::ScanLarge{3},
        Effect::Cancel{4},
        Effect::CopyText{"say \"hi\""},
        Effect::OpenPrivacySettings{},
        Effect::OpenFilesAndFoldersSettings{},
        Effect::ShowPermissionHelper{},
        Effect::HidePermissionHelper{},
        Effect::Relaunch{},
        Effect::RevealInFinder{"/a/b"},
    };
    // Forces this list to name every Effect kind, so a new kind without a text form fails here.
    ASSERT_EQ(all.size(), std::variant_size_v<Effect::Data>);
    EXPECT_EQ(app::debug_text(all),
              "[Probe, Scan(1), Clean(2 entries, scan 9, 2), ScanLarge(3), Cancel(4), CopyText(\"say \\\"hi\\\"\"), "
              "OpenPrivacySettings, OpenFilesAndFoldersSettings, ShowPermissionHelper, HidePermissionHelper, "
              "Relaunch, RevealInFinder(\"/a/b\")]");
    EXPECT_EQ(app::debug_text(std::vector<Effect>{}), "[]");
    // reveal_effects turns a path into a single RevealInFinder effect.
    EXPECT_EQ(app::reveal_effects("/x"), std::vector<Effect>{Effect::RevealInFinder{"/x"}});
}

}  // namespace
