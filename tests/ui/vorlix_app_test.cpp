// The application object's frame logic over plain input records: arming,
// close refusal, focus edge and access polling, the self test's outcome,
// the quit hook, and the cancel flags of jobs.
#include "ui/vorlix_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "support/testutil.hpp"
#include "ui/app_support.hpp"
#include "ui/fatal_app.hpp"
#include "ui/theme/theme.hpp"

namespace {

using uitest_support::ScriptedDriver;
using uitest_support::Window;
using ui::toolkit::ViewportCommand;

// True only in the Confirming phase with its armed flag set; every other phase reads as not armed.
bool is_armed(const app::AppState& s) {
    const auto* c = s.phase.as<app::Phase::Confirming>();
    return c != nullptr && c->armed;
}

// Drains the window's pending repaint request. An empty `expected` means no request may be
// pending. A delay is matched within 0.02 s, because the request was computed at a slightly
// earlier time.
void expect_repaint(Window& w, std::optional<double> expected, const std::string& where) {
    const auto got = w.take_repaint();
    if (!expected) {
        EXPECT_FALSE(got.has_value()) << where << ": repaint after " << got.value_or(0);
        return;
    }
    ASSERT_TRUE(got.has_value()) << where;
    // The request was made a moment before the check.
    EXPECT_NEAR(*got, *expected, 0.02) << where;
}

// One frame of input fed to the logic: time in seconds, window focus, whether a modifier is held,
// and whether it is a release frame. It also holds the armed state and repaint delay expected
// after that frame.
struct ArmFrame {
    double t;
    bool focused;
    bool modifier;
    bool release;
    bool armed_after;
    std::optional<double> repaint;  // seconds, none: no repaint requested
};

struct ArmCase {
    std::string name;
    std::vector<ArmFrame> frames;
};

TEST(AppLogic, ArmingFollowsTheCountModifiersReleasesAndFocus) {
    // All cases enter Confirming at 10.0, so arming is due at 10.8. At 10.5 the expected repaint
    // is 10.8 − 10.5 = 0.3 s. At 10.79 it is 0.05 rather than 0.01, so the logic never asks sooner
    // than about 0.05 s. A held modifier or a release frame keeps the count from arming and asks
    // again after 0.05. A focus loss disarms; regaining focus at 12.0 restarts the count, which
    // arms at 12.8. Unfocused frames request no repaint.
    const std::vector<ArmCase> cases = {
        {"focused arms after 0.8 s",
         {{10.0, true, false, false, false, 0.8},
          {10.5, true, false, false, false, 0.3},
          {10.79, true, false, false, false, 0.05},
          {10.8, true, false, false, true, std::nullopt},
          {11.5, true, false, false, true, std::nullopt}}},
        {"a held modifier waits, the count keeps running",
         {{10.2, true, true, false, false, 0.6},
          {10.9, true, true, false, false, 0.05},
          {11.0, true, false, false, true, std::nullopt}}},
        {"a release frame at or after 0.8 s does not arm",
         {{10.8, true, false, true, false, 0.05}, {10.85, true, false, false, true, std::nullopt}}},
        {"losing focus disarms, regaining it restarts the count on its own",
         {{10.9, true, false, false, true, std::nullopt},
          {11.0, false, false, false, false, std::nullopt},
          {11.4, false, false, false, false, std::nullopt},
          {12.0, true, false, false, false, 0.8},
          {12.7, true, false, false, false, 0.1},
          {12.8, true, false, false, true, std::nullopt}}},
        {"unfocused from the start never arms",
         {{10.0, false, false, false, false, std::nullopt}, {11.0, false, false, false, false, std::nullopt}}},
    };
    for (const ArmCase& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.create();
        // Entering at input time 10.0 starts the count: arm_since is 10.0, the focus recorded at
        // entry is true, and an immediate repaint (0.0) is requested.
        w.to_confirming(10.0);
        ASSERT_TRUE(w.state().phase.is<app::Phase::Confirming>());
        EXPECT_EQ(w.app->arm_focus(), std::optional<bool>(true));
        EXPECT_EQ(w.app->arm_since(), 10.0);
        expect_repaint(w, 0.0, "entering");
        for (const ArmFrame& f : c.frames) {
            w.logic(f.t, f.focused, f.modifier, f.release);
            const std::string where = "t=" + std::to_string(f.t);
            EXPECT_EQ(is_armed(w.state()), f.armed_after) << where;
            expect_repaint(w, f.repaint, where);
        }
    }
}

TEST(AppLogic, ArmingIsClearedOutsideTheConfirmationPage) {
    Window w;
    w.create();
    w.to_confirming(5.0);
    // 6.0 is 1.0 s after entering at 5.0, which is past the 0.8 s count, so this frame arms.
    w.logic(6.0);
    ASSERT_TRUE(is_armed(w.state()));
    w.send(app::Msg::CancelConfirm{});
    // Leaving the page clears the recorded focus, so an old count cannot carry over into the next
    // entry.
    EXPECT_FALSE(w.app->arm_focus().has_value());
    // Entering again starts a new count from the frame's input time.
    w.set_input(20.0);
    w.send(app::Msg::PrepareClean{});
    EXPECT_EQ(w.app->arm_since(), 20.0);
    // 20.5 is only 0.5 s after the new start at 20.0, so the page stays unarmed.
    w.logic(20.5);
    EXPECT_FALSE(is_armed(w.state()));
}

TEST(AppLogic, HostSendDispatchesArmDirectly) {
    Window w;
    w.create();
    w.to_confirming(1.0);
    // An Arm sent through the host's own send is dispatched at once, without waiting for the
    // count.
    w.app->send(w.ctx(), app::Msg::Arm{});
    EXPECT_TRUE(is_armed(w.state()));
}

TEST(AppLogic, AnArmMessageFromTheViewsIsDroppedAndTheRestDispatched) {
    Window w;
    w.create();
    w.to_confirming(1.0);
    std::vector<app::Msg> out;
    out.emplace_back(app::Msg::Arm{});
    out.emplace_back(app::Msg::SetExtraConfirm{true});
    // An Arm arriving among the views' messages is discarded, while the message after it is still
    // applied and a repaint is requested.
    w.app->dispatch_view_messages(w.ctx(), std::move(out));
    EXPECT_FALSE(is_armed(w.state())) << "only the 0.8 s count arms";
    EXPECT_TRUE(w.state().phase.as<app::Phase::Confirming>()->extra_confirm_ticked) << "what follows still counts";
    EXPECT_TRUE(w.take_repaint().has_value());
}

TEST(AppLogic, AWorkersResultThatChangesThePageAsksForTheFrameAfterItsOwn) {
    Window w;
    w.create();
    w.set_input(1.0);
    w.send(app::Msg::StartScan{});
    w.logic(1.1);
    // Drains whatever the scan's start asked for, so the checks below see only what the worker
    // messages cause.
    w.take_repaint();
    // The job just started holds the id one below next_job.
    const app::JobId job = w.state().next_job - 1;
    ASSERT_TRUE(w.app->sender().send(app::Msg::ScanProgress{job, apptest::started(engine::CategoryId::UserCaches, 0)}));
    w.logic(1.2);
    EXPECT_FALSE(w.take_repaint().has_value()) << "progress on the same page asks nothing more";
    ASSERT_TRUE(w.app->sender().send(app::Msg::ScanDone{job, apptest::small_report()}));
    w.logic(1.3);
    ASSERT_TRUE(w.state().phase.is<app::Phase::Review>());
    expect_repaint(w, 0.0, "the review arrived");
}

// Enters Cleaning: armed and confirmed.
void to_cleaning(Window& w) {
    w.to_confirming(1.0);
    // Arming through the host's send skips the 0.8 s wait that the frame logic would otherwise
    // need.
    w.app->send(w.ctx(), app::Msg::Arm{});
    w.send(app::Msg::ConfirmClean{});
    ASSERT_TRUE(w.state().phase.is<app::Phase::Cleaning>());
}

// Item names stored as jamo reach Review. After prepare_fonts, both the Small and Body glyph sets
// hold the two composed code points checked below and none of the six jamo. The report's stored
// name is left unchanged.
TEST(AppLogic, ANewReportsNamesBringTheirComposedCharactersToTheAtlas) {
    Window w;
    w.create();
    w.set_input(1.0);
    w.send(app::Msg::StartScan{});
    engine::ScanReport report = apptest::small_report();
    // 뷁 and 똠 stored as jamo, as a folder copied from some volumes holds them.
    report.items[1].display_name = "\u1107\u1170\u11B0";
    report.items[1].display_path = "~/x/\u1104\u1169\u11B7";
    ASSERT_TRUE(w.app->sender().send(app::Msg::ScanDone{w.state().next_job - 1, std::move(report)}));
    w.logic(1.1);
    ASSERT_TRUE(w.state().phase.is<app::Phase::Review>());
    // The sizes that list names take them at the atlas's next rebuild.
    w.headless.prepare_fonts();
    // Every text style checked here is resolved to its concrete font id, because glyph sets are
    // kept per font id.
    const auto& styles = w.ctx().style().text_styles;
    for (const auto style : {ui::toolkit::text::TextStyle::Small, ui::toolkit::text::TextStyle::Body}) {
        const ui::toolkit::text::FontId id = ui::toolkit::text::font_of(styles, style);
        SCOPED_TRACE(id.size);
        ASSERT_NE(w.ctx().glyph_set(id), nullptr);
        const auto& glyphs = *w.ctx().glyph_set(id);
        EXPECT_TRUE(glyphs.has(0xBDC1));
        EXPECT_TRUE(glyphs.has(0xB620));
        for (const ImWchar jamo : {0x1107, 0x1170, 0x11B0, 0x1104, 0x1169, 0x11B7}) EXPECT_FALSE(glyphs.has(jamo)) << jamo;
    }
    // The report itself keeps the names as they came.
    EXPECT_EQ(w.state().phase.as<app::Phase::Review>()->report->items[1].display_name, "\u1107\u1170\u11B0");
}

// A close request while cleaning is cancelled on each of two frames. Each time it also sets
// close_notice(false) and marks the clean as stop-requested, and the clean job's cancel flag is
// set. An idle window gets none of this.
TEST(AppLogic, CloseWhileCleaningIsCancelledAndBecomesAStopRequest) {
    Window w;
    w.create();
    to_cleaning(w);
    EXPECT_TRUE(w.app->busy());
    for (int frame = 0; frame < 2; ++frame) {
        // The fifth argument, true here and for the idle window below, makes the frame carry a
        // request to close the window.
        w.logic(3.0 + frame, true, false, false, true);
        EXPECT_EQ(w.ctx().take_viewport_cmds(), std::vector<ViewportCommand>{ViewportCommand::CancelClose});
        ASSERT_TRUE(w.state().notice.has_value());
        EXPECT_EQ(*w.state().notice, app::close_notice(false));
        EXPECT_TRUE(w.state().phase.as<app::Phase::Cleaning>()->stop_requested);
    }
    // The cancel reached the clean job's flag.
    const app::JobId job = w.state().phase.as<app::Phase::Cleaning>()->job;
    // Exactly one flag is registered under the clean job's id, and the cancelled close has set it.
    ASSERT_EQ(w.app->cancel_flags().count(job), 1U);
    EXPECT_TRUE(w.app->cancel_flags().at(job)->load());

    // In any other phase the same request is left to close the window.
    Window idle;
    idle.create();
    idle.logic(1.0, true, false, false, true);
    EXPECT_TRUE(idle.ctx().take_viewport_cmds().empty());
    EXPECT_FALSE(idle.state().notice.has_value());
}

// Opens the guide and sends the user to the settings; the probes already
// started are left unfinished.
void to_waiting(Window& w) {
    w.send(app::Msg::OpenGuide{});
    w.send(app::Msg::GrantAccess{});
    ASSERT_EQ(w.state().guide, app::PermissionGuide::Waiting);
}

// Counts the threads started under the probe's name, including ones that have already run.
std::size_t probes_started(const Window& w) {
    return static_cast<std::size_t>(std::count(w.threads.names.begin(), w.threads.names.end(), "vorlix-probe"));
}

// Once the in-flight probes finish, a waiting guide polls at the stored time 21.0. At 20.4 the
// repaint asks for 0.6 s, at 20.99 for the 0.05 s floor, and the poll at 21.0 starts a probe and
// schedules the next one 1.0 s later.
TEST(AppLogic, AccessIsPolledOnceASecondWhileTheGuideWaitsAndNoProbeIsInFlight) {
    Window w;
    w.create();
    EXPECT_EQ(probes_started(w), 1U);  // the first access probe
    to_waiting(w);
    // The guide's steps add a probe to the one started at creation, so two are outstanding.
    EXPECT_EQ(w.app->probes_in_flight(), 2U);

    // Probes in flight: the poll time moves on, nothing is dispatched.
    w.logic(20.0);
    EXPECT_EQ(probes_started(w), 2U);
    EXPECT_EQ(w.app->reprobe_at(), std::optional<double>(20.0));
    expect_repaint(w, std::nullopt, "in flight");

    // Running every queued thread finishes the probes, and the app asks for an immediate repaint
    // to take their results.
    w.threads.run_all();
    EXPECT_EQ(w.app->probes_in_flight(), 0U);
    expect_repaint(w, 0.0, "probes done");

    w.logic(20.4);
    EXPECT_EQ(probes_started(w), 2U);
    expect_repaint(w, 0.6, "too early");
    w.logic(20.99);
    expect_repaint(w, 0.05, "nearly");
    w.logic(21.0);
    EXPECT_EQ(probes_started(w), 3U);
    expect_repaint(w, 1.0, "polled");

    // Closing the guide clears the poll time: the next wait polls at once.
    w.threads.run_all();
    w.logic(21.1);
    w.send(app::Msg::CloseGuide{});
    w.logic(21.2);
    EXPECT_FALSE(w.app->reprobe_at().has_value());
    const std::size_t before = probes_started(w);
    to_waiting(w);
    w.threads.run_all();
    w.logic(21.3);
    EXPECT_EQ(probes_started(w), before + 2);  // the guide's own probe, then the poll
}

// A window focused from its first frame produces no focus edge. Losing focus at 2.0 and regaining
// it at 3.0 moves the guide from Waiting to Returned.
TEST(AppLogic, RegainedFocusWhileWaitingIsAFocusEdgeButTheFirstFocusIsNot) {
    Window w;
    w.create();
    to_waiting(w);
    w.logic(1.0);  // focused from the start: no edge
    EXPECT_EQ(w.state().guide, app::PermissionGuide::Waiting);
    w.logic(2.0, false);
    EXPECT_EQ(w.state().guide, app::PermissionGuide::Waiting);
    w.logic(3.0, true);
    EXPECT_EQ(w.state().guide, app::PermissionGuide::Returned);
}

TEST(AppLogic, ViewsMessagesAreNotTheOnlyRepaints) {
    // With nothing pending the shell asks for no repaint of its own.
    Window w;
    w.create();
    // Probes are drained and pending repaints taken first, so the frame at 2.0 starts with nothing
    // outstanding.
    w.threads.run_all();
    w.take_repaint();
    w.logic(1.0);
    w.take_repaint();
    w.logic(2.0);
    expect_repaint(w, std::nullopt, "idle frame");
}

// The scripted driver returns nothing on its first step and a failure on its second, one step per
// logic frame. While cleaning, that outcome first requests a stop and then issues Close. A later
// finish with a pass does not replace the first outcome stored in the slot.
TEST(AppSelfTest, AnOutcomeWhileCleaningStopsFirstThenClosesAndTheFirstOutcomeWins) {
    Window w;
    int steps = 0;
    ui::SelfTestSetup setup;
    setup.create_driver = [&steps]() -> std::unique_ptr<ui::SelfTestDriver> {
        return std::make_unique<ScriptedDriver>([&steps](ui::Host&) -> std::optional<ui::RunOutcome> {
            ++steps;
            if (steps < 2) return std::nullopt;
            return ui::RunOutcome::failed("clean: 멈춤");
        });
    };
    setup.report_guard_failure = [] { return std::string("unused"); };
    // The origin must be set before create, because whether a driver is made is decided there.
    w.backend->origin_value = engine::Origin::SelfTest;
    w.create(std::move(setup));
    ASSERT_TRUE(w.app->has_driver());
    to_cleaning(w);
    w.logic(2.0);
    EXPECT_TRUE(w.ctx().take_viewport_cmds().empty());
    w.logic(3.0);
    EXPECT_TRUE(w.state().phase.as<app::Phase::Cleaning>()->stop_requested);
    EXPECT_EQ(w.ctx().take_viewport_cmds(), std::vector<ViewportCommand>{ViewportCommand::Close});
    EXPECT_TRUE(w.app->self_test_finished());
    EXPECT_FALSE(w.app->has_driver());
    w.app->finish_self_test(ui::RunOutcome::passed());
    EXPECT_EQ(w.slot->take(), std::optional<ui::RunOutcome>(ui::RunOutcome::failed("clean: 멈춤")));
    // After the self test has finished a close is not refused.
    w.logic(4.0, true, false, false, true);
    const auto cmds = w.ctx().take_viewport_cmds();
    EXPECT_TRUE(std::find(cmds.begin(), cmds.end(), ViewportCommand::CancelClose) == cmds.end());
}

// Only a Fixture home with the SelfTest origin gets a driver. Every other combination reports the
// guard failure once, starts no probe, and enters Fatal with the message after its "guard: "
// prefix, on a Live, dry-run home with an Unknown launch kind. Its first frame closes the window
// and stores the full failure as the outcome.
TEST(AppSelfTest, OnlyATestHomeWithTheSelfTestOriginGetsADriver) {
    struct Case {
        engine::HomeKind kind;
        engine::Origin origin;
        bool driver;
    };
    for (const Case& c : {Case{engine::HomeKind::Fixture, engine::Origin::SelfTest, true},
                          Case{engine::HomeKind::Live, engine::Origin::SelfTest, false},
                          Case{engine::HomeKind::Fixture, engine::Origin::App, false}}) {
        Window w;
        w.backend->kind = c.kind;
        w.backend->origin_value = c.origin;
        int reported = 0;
        bool installed = false;
        ui::SelfTestSetup setup;
        setup.create_driver = []() -> std::unique_ptr<ui::SelfTestDriver> {
            return std::make_unique<ScriptedDriver>([](ui::Host&) { return std::optional<ui::RunOutcome>(); });
        };
        setup.report_guard_failure = [&reported] {
            ++reported;
            return std::string("guard: 자체 검사는 시험용 홈에서만 실행됩니다");
        };
        // The installer only records that it ran and reports success.
        w.create(std::move(setup), ui::QuitGuardInstaller([&installed](ports::QuitHook) -> std::expected<void, std::string> {
                     installed = true;
                     return {};
                 }));
        EXPECT_TRUE(installed) << "the guard is installed in every case";
        EXPECT_EQ(w.app->has_driver(), c.driver);
        if (c.driver) {
            EXPECT_EQ(probes_started(w), 1U);
            EXPECT_EQ(reported, 0);
            continue;
        }
        EXPECT_EQ(reported, 1);
        EXPECT_EQ(probes_started(w), 0U);
        const auto* fatal = w.state().phase.as<app::Phase::Fatal>();
        ASSERT_NE(fatal, nullptr);
        EXPECT_EQ(fatal->message, "자체 검사는 시험용 홈에서만 실행됩니다");
        EXPECT_EQ(w.state().home_kind, engine::HomeKind::Live);
        EXPECT_TRUE(w.state().dry_run);
        EXPECT_EQ(w.state().launch.kind, ports::LaunchKind::of(ports::LaunchKind::Kind::Unknown));
        // The first frame's logic closes the window.
        w.logic(0.0);
        EXPECT_EQ(w.ctx().take_viewport_cmds(), std::vector<ViewportCommand>{ViewportCommand::Close});
        EXPECT_EQ(w.slot->take(),
                  std::optional<ui::RunOutcome>(ui::RunOutcome::failed("guard: 자체 검사는 시험용 홈에서만 실행됩니다")));
    }
}

// Creation asks the services only for the launch information and copies it into the state, keeps
// the backend's dry-run flag and Fixture home, starts exactly one probe thread, and installs the
// fonts. Destroying the app calls hide_helper last.
TEST(AppCreation, AsksForTheLaunchInformationAndStartsOneProbe) {
    Window w;
    w.services->launch = ports::LaunchInfo{std::nullopt, ports::LaunchKind::of(ports::LaunchKind::Kind::FromTerminal)};
    w.backend->dry_run = true;
    w.create();
    EXPECT_EQ(w.services->calls, std::vector<std::string>{"launch_info"});
    EXPECT_EQ(w.state().launch.kind, ports::LaunchKind::of(ports::LaunchKind::Kind::FromTerminal));
    EXPECT_TRUE(w.state().dry_run);
    EXPECT_EQ(w.state().home_kind, engine::HomeKind::Fixture);
    EXPECT_TRUE(w.state().phase.is<app::Phase::Idle>());
    EXPECT_EQ(w.threads.names, std::vector<std::string>{"vorlix-probe"});
    EXPECT_TRUE(ui::theme::fonts_installed(w.ctx()).has_value());
    // Teardown clears the busy flag and hides the helper.
    w.app.reset();
    EXPECT_EQ(w.services->calls.back(), "hide_helper");
}

// The quit hook refuses, returning false, outside Cleaning. During Cleaning it returns true, asks
// for an immediate repaint, and leads the next frame to show close_notice(true) instead of the
// window-close notice. Once the app is destroyed, its sender refuses messages and the hook returns
// false.
TEST(AppQuitGuard, TheHookRefusesAndStopsOnlyWhileCleaning) {
    Window w;
    std::optional<ports::QuitHook> hook;
    w.create(std::nullopt, ui::QuitGuardInstaller([&hook](ports::QuitHook h) -> std::expected<void, std::string> {
                 hook.emplace(std::move(h));
                 return {};
             }));
    ASSERT_TRUE(hook.has_value());
    EXPECT_TRUE(w.state().quit_guard);
    EXPECT_FALSE((*hook)());
    to_cleaning(w);
    w.take_repaint();
    EXPECT_TRUE((*hook)());
    expect_repaint(w, 0.0, "hook");
    w.logic(2.0);
    ASSERT_TRUE(w.state().notice.has_value());
    EXPECT_EQ(*w.state().notice, app::close_notice(true));
    // A window that is gone takes no message; the hook still answers.
    auto tx = w.app->sender();
    w.app.reset();
    EXPECT_FALSE(tx.send(app::Msg::CloseRequested{}));
    EXPECT_FALSE((*hook)());  // teardown cleared the busy flag
}

// An installer failure is written to stderr with the fixed Korean prefix followed by the
// installer's own message. The state records that no quit guard is installed, and creation goes
// on.
TEST(AppQuitGuard, AGuardThatCannotBeInstalledIsReportedAndTheWindowRunsOn) {
    Window w;
    const auto captured = testutil::capture_output([&] {
        w.create(std::nullopt, ui::QuitGuardInstaller([](ports::QuitHook) -> std::expected<void, std::string> {
                     return std::unexpected(std::string("다른 대리자입니다"));
                 }));
        return 0;
    });
    EXPECT_EQ(captured.err,
              "vorlix: 앱 종료(Cmd+Q)를 가로채지 못합니다. 정리 중에 종료하면 결과 없이 끝납니다: 다른 대리자입니다\n");
    EXPECT_FALSE(w.state().quit_guard);
}

// A scan's cancel flag is registered when it starts and removed only once its result is drained by
// a logic frame, even after a cancel. A cancel for an unregistered id changes nothing.
TEST(AppJobs, ACancelFlagStaysRegisteredUntilItsResultIsDrained) {
    Window w;
    w.create();
    w.threads.run_all();
    w.logic(0.5);
    w.send(app::Msg::StartScan{});
    const app::JobId first = w.state().phase.as<app::Phase::Scanning>()->job;
    ASSERT_EQ(w.app->cancel_flags().count(first), 1U);
    const auto first_flag = w.app->cancel_flags().at(first);
    // The finished scan's result sits unread, so its flag must still be registered for the cancel
    // to reach it.
    w.threads.run_all();  // the scan finished; its result waits in the channel
    w.app->perform(w.ctx(), app::Effect::Cancel{first});
    EXPECT_TRUE(first_flag->load());
    w.app->perform(w.ctx(), app::Effect::Cancel{999});  // not registered: nothing
    w.logic(1.0);
    EXPECT_EQ(w.app->cancel_flags().count(first), 0U);
    EXPECT_TRUE(w.state().phase.is<app::Phase::Review>());

    // Two scans in a row: two flags; the first goes when its result is
    // drained, although the result is no longer wanted.
    w.send(app::Msg::StartScan{});
    const app::JobId a = w.state().phase.as<app::Phase::Scanning>()->job;
    // Stopping scan a and draining its result at 2.0 removes a's flag before b starts, so only b's
    // flag remains.
    w.send(app::Msg::Stop{});
    w.threads.run_all();
    w.logic(2.0);
    w.send(app::Msg::StartScan{});
    const app::JobId b = w.state().phase.as<app::Phase::Scanning>()->job;
    EXPECT_NE(a, b);
    EXPECT_EQ(w.app->cancel_flags().count(a), 0U);
    ASSERT_EQ(w.app->cancel_flags().count(b), 1U);
    // A flag registered again under the same id replaces the old one.
    const auto old = w.app->cancel_flags().at(b);
    // Re-registering under an existing id stores a new flag object instead of reusing the old one.
    const auto again = w.app->new_cancel_flag(b);
    EXPECT_NE(again, old);
    EXPECT_EQ(w.app->cancel_flags().at(b), again);
}

// When threads cannot start, the probe's in-flight count is not left raised. A scan's start
// failure is delivered as an ordinary job failure at the next logic frame, which ends Scanning,
// drops its flag, and shows NOTICE_SCAN_FAILED.
TEST(AppJobs, AThreadThatCannotStartFailsTheJobButNotAProbe) {
    Window w;
    w.threads.fail = true;
    w.create();
    EXPECT_EQ(w.app->probes_in_flight(), 0U);  // the unstarted probe's guard went with it
    w.send(app::Msg::StartScan{});
    const app::JobId job = w.state().phase.as<app::Phase::Scanning>()->job;
    EXPECT_EQ(w.app->probes_in_flight(), 0U);
    w.logic(1.0);
    // The failure arrived like any job failure: the scan is over.
    EXPECT_FALSE(w.state().phase.is<app::Phase::Scanning>());
    EXPECT_EQ(w.app->cancel_flags().count(job), 0U);
    ASSERT_TRUE(w.state().notice.has_value());
    EXPECT_EQ(*w.state().notice, app::NOTICE_SCAN_FAILED);
}

// A failed service call fills action_error with the fixed prefix and the error text. A successful
// helper call leaves an earlier message in place, a failed one replaces it, and a successful
// reveal clears it. CopyText goes to the context's clipboard and adds no service call.
TEST(AppEffects, ServiceFailuresFillTheBannerAndSuccessesClearIt) {
    Window w;
    w.create();
    w.services->privacy_result = std::unexpected(ports::IoError::other("open 실패"));
    w.app->perform(w.ctx(), app::Effect::OpenPrivacySettings{});
    EXPECT_EQ(w.app->view().action_error, std::optional<std::string>("요청한 동작을 열지 못했습니다: open 실패"));
    w.app->perform(w.ctx(), app::Effect::ShowPermissionHelper{});
    EXPECT_EQ(w.app->view().action_error, std::optional<std::string>("요청한 동작을 열지 못했습니다: open 실패"));
    w.services->helper_result = std::unexpected(ports::IoError::unsupported("도우미 없음"));
    w.app->perform(w.ctx(), app::Effect::ShowPermissionHelper{});
    EXPECT_EQ(w.app->view().action_error, std::optional<std::string>("요청한 동작을 열지 못했습니다: 도우미 없음"));
    w.app->perform(w.ctx(), app::Effect::RevealInFinder{"/tmp/x"});
    EXPECT_FALSE(w.app->view().action_error.has_value());
    w.app->perform(w.ctx(), app::Effect::CopyText{"go clean -modcache"});
    EXPECT_EQ(w.ctx().take_copied_text(), std::optional<std::string>("go clean -modcache"));
    EXPECT_EQ(w.services->calls, (std::vector<std::string>{"launch_info", "privacy", "show_helper Vorlix 권한 주기",
                                                           "show_helper Vorlix 권한 주기", "reveal /tmp/x"}));
}

}  // namespace

namespace {

// After one drawn frame, view().now lies within 5 s of the wall clock. A FatalApp created with the
// Dark theme sets the dark preference, keeps exactly AppState::fatal with its message over two
// frames, and, unlike the guard's Fatal, issues no viewport command.
TEST(AppFrames, TheDrawingStoresTheWallClockAndTheFatalWindowOnlyShowsItsMessage) {
    Window w;
    w.create();
    w.headless.frame([&] {
        w.app->logic(w.ctx());
        w.app->ui(w.ctx());
    });
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    EXPECT_LE(w.app->view().now, now);
    EXPECT_GE(w.app->view().now + 5, now);

    auto fatal = ui::FatalApp::create(w.ctx(), ui::ThemeChoice::Dark, "카탈로그 검증에 실패했습니다.");
    EXPECT_EQ(w.ctx().theme_preference(), ui::toolkit::ThemePreference::Dark);
    for (int i = 0; i < 2; ++i) {
        w.headless.frame([&] {
            fatal->logic(w.ctx());
            fatal->ui(w.ctx());
        });
    }
    const auto* phase = fatal->state().phase.as<app::Phase::Fatal>();
    ASSERT_NE(phase, nullptr);
    EXPECT_EQ(phase->message, "카탈로그 검증에 실패했습니다.");
    EXPECT_EQ(fatal->state(), app::AppState::fatal("카탈로그 검증에 실패했습니다."));
    EXPECT_TRUE(w.ctx().take_viewport_cmds().empty());
}

}  // namespace
