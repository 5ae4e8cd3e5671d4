// The self-test driver against a window without a window: the real state
// machine and the real engine on a real test home, with the workers' jobs
// run between frames and every frame "captured" as a picture of many
// colours. Hooks let a case bend one message or one result to reach one
// failure.
#include "ui/selftest/driver.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update.hpp"
#include "engine/home.hpp"
#include "fixture/temp_dir.hpp"
#include "support/testutil.hpp"
#include "ui/selftest/picture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ui::selftest;
using testutil::Picture;
using ui::RunOutcome;

// A frame that passes the colour check: every pixel its own colour.
Picture many_colours() {
    // 64 × 8 = 512 pixels. Index i puts its low byte in the red bits and i >> 8 in the green bits,
    // with blue fixed at 7. For i below 512 each (red, green) pair differs, which yields the
    // colors=512 seen in the passing line.
    Picture img{64, 8, {}};
    for (std::uint32_t i = 0; i < 64 * 8; ++i) img.pixels.push_back((i & 0xFF) << 16 | ((i >> 8) & 0xFF) << 8 | 7);
    return img;
}

// Every pixel has the same value, so the colour count is 1, which the render check rejects.
Picture blank() { return Picture{64, 8, std::vector<std::uint32_t>(64 * 8, 0xFFFFFFFF)}; }

// A running-applications source that answers once it is allowed to.
class ScriptedApps final : public engine::RunningApps {
public:
    // Each snapshot() call either returns the fixed answer or throws, depending on the flag.
    explicit ScriptedApps(engine::AppsSnapshot answer, bool throws = false) : answer_(std::move(answer)), throws_(throws) {}
    engine::AppsSnapshot snapshot() const override {
        if (throws_) throw std::runtime_error("listing broke");
        return answer_;
    }

private:
    engine::AppsSnapshot answer_;
    bool throws_;
};

// The window as the driver sees it: the real update rules over a state,
// with a hook that may change or swallow each message the driver sends.
class ScriptedHost final : public ui::Host {
public:
    explicit ScriptedHost(app::AppState state) : state_(std::move(state)) {}

    const app::AppState& state() const override { return state_; }
    // The hook sees the message and the state before update runs. It may change either, or return
    // false to drop the message so update never sees it.
    void send(ui::toolkit::Context&, app::Msg msg) override {
        if (on_send && !on_send(msg, state_)) return;
        apply(std::move(msg));
    }
    void apply(app::Msg msg) {
        // Effects are only queued here. Rig::perform_effects runs them at the start of the next
        // frame.
        for (auto& e : app::update(state_, std::move(msg))) effects.push_back(std::move(e));
    }
    app::AppState& mutable_state() { return state_; }

    // Returns false to swallow the message.
    std::function<bool(app::Msg&, app::AppState&)> on_send;
    std::deque<app::Effect> effects;

private:
    app::AppState state_;
};

template <class T>
bool is(const app::Msg& m) {
    return std::holds_alternative<T>(m.data);
}

struct Options {
    engine::Origin origin = engine::Origin::SelfTest;
    std::optional<std::string> dry_run_env;
    // With no running apps, the running item is not locked.
    bool empty_apps = false;  // nothing runs: the running item becomes selectable
    // False leaves out_ unset, so the driver gets no out directory.
    bool with_out = true;
};

Options app_origin() {
    Options o;
    o.origin = engine::Origin::App;
    return o;
}
Options nothing_running() {
    Options o;
    o.empty_apps = true;
    return o;
}
Options forced_dry_run(std::string value) {
    Options o;
    o.dry_run_env = std::move(value);
    return o;
}

// One run: a fresh test home, its backend, the host, the driver and a clock
// that only moves when a case moves it.
class Rig {
public:
    // Builds in dependency order: temp dir, test tree, home, apps source, backend and host. Any
    // failure throws, so a case cannot run on a half-built rig.
    explicit Rig(const Options& o = {}) {
        auto temp = fixture::TempDir::create("vorlix-drivertest-");
        if (!temp) throw std::runtime_error("temp dir");
        temp_.emplace(std::move(*temp));
        auto fx = fixture::create(temp_->path(), fixture::system_temp_dir());
        if (!fx) throw std::runtime_error("fixture: " + fx.error().text());
        fixture_ = *fx;
        auto home = engine::Home::fixture(fixture_.home.native());
        if (!home) throw std::runtime_error("home");
        std::unique_ptr<engine::RunningApps> apps;
        if (o.empty_apps) {
            apps = std::make_unique<engine::FixedApps>(std::vector<engine::RunningApp>{});
        } else {
            // By default one app with the running item's identifier is listed, so that item is
            // reported as running.
            apps = std::make_unique<engine::FixedApps>(engine::FixedApps::bundle_ids({"com.example.running"}));
        }
        auto backend = ports::EngineBackend::create(std::move(*home), std::move(apps), o.origin,
                                                    o.dry_run_env ? std::optional<std::string_view>(*o.dry_run_env)
                                                                  : std::nullopt);
        if (!backend) throw std::runtime_error("backend");
        backend_.emplace(std::move(*backend));
        // The host starts from the initial state that matches the backend's home kind and dry-run
        // flag.
        host_.emplace(app::AppState::initial(backend_->home_kind(), backend_->is_dry_run()));
        if (o.with_out) out_ = out_dir_.path();
    }

    // Cases edit this copy of the fixture, for example by clearing running or adding canaries,
    // while fx() still reports the tree as it was built.
    SelfTestConfig config() {
        SelfTestConfig c;
        c.fixture = fixture_;
        c.out_dir = out_;
        return c;
    }
    void start(SelfTestConfig c) {
        // The driver reads time only through this lambda, so time moves only when advance_clock is
        // called.
        driver_.emplace(Driver::create(std::move(c), [this] { return now_; }));
    }
    void start() { start(config()); }

    // One frame: the jobs that "finished" since the last frame report,
    // then the driver's step, then the frame is drawn and captured.
    std::optional<RunOutcome> frame() {
        // Finished jobs report before the step, so ScanDone and CleanDone are already in the state
        // when the driver inspects it.
        perform_effects();
        auto outcome = driver_->step(ctx_, *backend_, *host_);
        if (!hold_captures) {
            // Each pending screenshot request is answered with the current capture(), unless
            // hold_captures keeps it waiting.
            for (auto& callback : ctx_.take_screenshot_requests()) callback(capture().view());
        }
        return outcome;
    }

    // Frames until an outcome; its stdout captured.
    RunOutcome run(int max_frames = 500) {
        std::optional<RunOutcome> outcome;
        const auto captured = testutil::capture_output([&] {
            // Stops at the first outcome or after max_frames.
            for (int i = 0; i < max_frames && !outcome; ++i) {
                outcome = frame();
                // Pauses 1 ms per frame while the apps probe runs, giving its thread time to
                // finish.
                if (!outcome && driver_->phase() == DriverPhase::AppsProbe) ::usleep(1000);
            }
            return 0;
        });
        out_text_ = captured.out;
        // Running out of frames is a harness error, not a RunOutcome.
        if (!outcome) throw std::runtime_error("no outcome");
        return *outcome;
    }

    const fixture::Fixture& fx() const { return fixture_; }
    ScriptedHost& host() { return *host_; }
    const ports::Backend& backend() const { return *backend_; }
    Driver& driver() { return *driver_; }
    const std::string& stdout_text() const { return out_text_; }
    fs::path out() const { return out_dir_.path(); }
    std::string result_file() const { return testutil::read_file(out() / "result.txt"); }
    void advance_clock(std::chrono::milliseconds d) { now_ += d; }

    // Swapping this function changes what every later capture returns.
    std::function<Picture()> capture = many_colours;
    bool hold_captures = false;  // requested captures stay pending
    std::function<void(engine::ScanReport&)> on_scan_report;
    std::function<void(engine::CleanReport&)> on_clean_report;
    std::function<void()> before_clean;  // runs just before the clean job
    std::function<void()> each_frame;    // runs at the start of every frame

private:
    void perform_effects() {
        if (each_frame) each_frame();
        std::deque<app::Effect> effects;
        // Swapping the queue out means effects produced by apply in this loop wait until the next
        // frame.
        effects.swap(host_->effects);
        // The flag is never set, so scan and clean always run to completion.
        const std::atomic<bool> no_cancel{false};
        for (auto& e : effects) {
            if (const auto* s = e.as<app::Effect::Scan>()) {
                auto report = backend_->scan(no_cancel, [](const engine::ScanEvent&) {});
                if (on_scan_report) on_scan_report(report);
                // The result carries the job id from the effect, so the update rules can match it
                // to the job they started.
                host_->apply(app::Msg::ScanDone{s->job, std::move(report)});
            } else if (const auto* c = e.as<app::Effect::Clean>()) {
                if (before_clean) before_clean();
                auto report = backend_->clean(c->plan, no_cancel, [](const engine::CleanEvent&) {});
                if (on_clean_report) on_clean_report(report);
                host_->apply(app::Msg::CleanDone{c->job, std::move(report)});
            }
        }
    }

    std::optional<fixture::TempDir> temp_;
    fixture::Fixture fixture_;
    std::optional<ports::EngineBackend> backend_;
    std::optional<ScriptedHost> host_;
    std::optional<Driver> driver_;
    ui::toolkit::Context ctx_;
    testutil::TempDir out_dir_{"vorlix-driverout-"};
    OutDir out_;
    SteadyClock::time_point now_{};
    std::string out_text_;
};

// The number of test-tree paths under the test home's default items: what
// the clean of the default selection must remove, worked out from the tree
// the builder made rather than from the driver.
std::size_t paths_under_default_items(const fixture::Fixture& fx) {
    std::size_t n = 0;
    for (const auto& item : fx.default_on) {
        const fs::path top = fx.home / item.rel;
        ++n;
        if (fs::is_directory(fs::symlink_status(top))) {
            // By default the recursive iterator does not follow directory symlinks, so a link
            // inside the tree counts as one entry.
            for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) ++n;
        }
    }
    return n;
}

TEST(Driver, APassingRunDeletesExactlyTheDefaultSelectionAndLeavesItsEvidence) {
    Rig rig;
    const std::size_t expected_removed = paths_under_default_items(rig.fx());
    // The count is derived from the built tree and then pinned, so a change to the test home shows
    // up here first.
    EXPECT_EQ(expected_removed, 101u);  // the standard test home's default items and what is under them
    auto config = rig.config();
    // One of the three apps has a name but no bundle id. apps=3 counts all three, but
    // running-apps.txt below lists only the two with ids.
    std::vector<engine::RunningApp> listed(3);
    listed[0].bundle_id = "com.example.first";
    listed[1].name = "no identifier";
    listed[2].bundle_id = "com.example.second";
    // The probe is replaced before start, since the driver takes its config at creation.
    config.apps_probe = std::make_unique<ScriptedApps>(engine::AppsSnapshot::of(listed));
    rig.start(std::move(config));

    const RunOutcome outcome = rig.run();
    ASSERT_EQ(outcome, RunOutcome::passed()) << outcome.text() << "\n" << rig.stdout_text();
    // frames is read after the run, so the expected line reflects exactly how many frames the
    // driver took.
    const std::string line = "ui-self-test: ok frames=" + std::to_string(rig.driver().frames()) +
                             " removed=" + std::to_string(expected_removed) +
                             " canaries=intact colors=512 apps=3 launch=Unknown\n";
    EXPECT_EQ(rig.stdout_text(), line);
    // stdout and result.txt must hold the same single line.
    EXPECT_EQ(rig.result_file(), line);
    EXPECT_EQ(testutil::read_file(rig.out() / "running-apps.txt"), "com.example.first\ncom.example.second\n");
    // Both screenshots are BMP encodings of whatever capture() returned when each was requested.
    EXPECT_EQ(testutil::read_file(rig.out() / "review.bmp"), encode_bmp(many_colours().view()));
    EXPECT_EQ(testutil::read_file(rig.out() / "done.bmp"), encode_bmp(many_colours().view()));
    for (const auto& item : rig.fx().default_on) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(rig.fx().home / item.rel))) << item.rel;
    }
    // Every canary must still exist.
    for (const auto& canary : rig.fx().canaries) EXPECT_TRUE(fs::exists(fs::symlink_status(canary))) << canary;
}

TEST(Driver, WithoutProbeOrOutDirectoryItPassesAndWritesNothing) {
    Options o;
    o.with_out = false;
    Rig rig(o);
    rig.start();
    const RunOutcome outcome = rig.run();
    ASSERT_EQ(outcome, RunOutcome::passed()) << outcome.text();
    // With no probe configured, the line reports apps=0.
    EXPECT_NE(rig.stdout_text().find(" apps=0 launch=Unknown\n"), std::string::npos) << rig.stdout_text();
    // With no out directory, the driver writes nothing at all into the rig's directory.
    EXPECT_TRUE(fs::is_empty(rig.out()));
}

TEST(Driver, ConfirmingBeforeArmingIsTriedAndTheCleanWaitsForTheThirdConfirmStep) {
    Rig rig;
    rig.start();
    std::vector<std::string> sent;
    int confirm_steps = 0;
    // Records each message kind and whether the page was armed when the message was sent. Every
    // message is passed on unchanged.
    rig.host().on_send = [&](app::Msg& m, app::AppState& s) {
        if (is<app::Msg::StartScan>(m)) sent.push_back("StartScan");
        if (is<app::Msg::PrepareClean>(m)) sent.push_back("PrepareClean");
        if (is<app::Msg::Arm>(m)) sent.push_back("Arm");
        if (is<app::Msg::ConfirmClean>(m)) {
            const auto* c = s.phase.as<app::Phase::Confirming>();
            sent.push_back(c && c->armed ? "ConfirmClean(armed)" : "ConfirmClean(unarmed)");
        }
        return true;
    };
    rig.each_frame = [&] {
        // Counts frames that begin with the driver in Confirm. The test expects three: the unarmed
        // confirm, arming, and the armed confirm.
        if (rig.driver().phase() == DriverPhase::Confirm) ++confirm_steps;
    };
    ASSERT_EQ(rig.run(), RunOutcome::passed());
    EXPECT_EQ(sent, (std::vector<std::string>{"StartScan", "PrepareClean", "ConfirmClean(unarmed)", "Arm",
                                              "ConfirmClean(armed)"}));
    EXPECT_EQ(confirm_steps, 3);
}

// One fault to inject and the outcome it must produce. The label names the failing check; options
// choose how the Rig is built.
struct FailureCase {
    const char* name;
    std::function<void(Rig&, SelfTestConfig&)> arrange;
    std::string label;
    std::string message;  // the whole message, or its beginning when `prefix`
    bool prefix = false;
    Options options = {};
};

// Swallows the first message of kind T the driver sends.
template <class T>
void swallow(Rig& rig) {
    // Replaces any earlier hook and drops every message of kind T while passing all others.
    rig.host().on_send = [](app::Msg& m, app::AppState&) { return !is<T>(m); };
}

// The error text the driver is expected to give for the OS error code e.
std::string os_text(int e) { return fixture::IoError::os(e).text(); }

std::vector<FailureCase> failure_cases() {
    // Each case injects one fault and expects the check that catches it, roughly in the order the
    // driver reaches them.
    return {
        {"a window on an App origin", [](Rig&, SelfTestConfig&) {}, "guard", "자체 검사는 시험용 홈에서만 실행됩니다",
         false, app_origin()},
        {"missing out directory", [](Rig& r, SelfTestConfig& c) { c.out_dir = r.out() / "missing"; }, "out",
         "디렉터리가 없습니다: ", true},
        {"out names a file",
         [](Rig& r, SelfTestConfig& c) {
             // A regular file stands where a directory is expected.
             testutil::write_file(r.out() / "plain", "x");
             c.out_dir = r.out() / "plain";
         },
         "out", "디렉터리가 없습니다: ", true},
        {"a window not idle at the start",
         [](Rig& r, SelfTestConfig&) { r.host().mutable_state().phase.data = app::Phase::Scanning{}; }, "start", "처음 상태가 scanning 입니다"},
        {"a test tree that cannot be read", [](Rig&, SelfTestConfig& c) { c.fixture.root = "/nonexistent/vorlix"; },
         "start", "스냅샷 실패: " + os_text(ENOENT)},
        {"the scan never starts", [](Rig& r, SelfTestConfig&) { swallow<app::Msg::StartScan>(r); }, "scan",
         "예상하지 않은 상태: idle"},
        {"an empty default selection",
         [](Rig& r, SelfTestConfig&) {
             // Clears every default flag, so review finds an empty default selection.
             r.on_scan_report = [](engine::ScanReport& report) {
                 for (auto& item : report.items) item.default_selected = false;
             };
         },
         "review", "기본 선택이 비어 있습니다"},
        {"a test home without running items", [](Rig&, SelfTestConfig& c) { c.fixture.running.clear(); }, "review",
         "가짜 홈에 실행 중 항목이 없습니다"},
        {"a running item the report lacks",
         [](Rig&, SelfTestConfig& c) { c.fixture.running[0].rel = "Library/Caches/com.example.gone"; }, "review",
         "실행 중 항목이 보고서에 없습니다: Library/Caches/com.example.gone"},
        {"a running item that can be selected", [](Rig&, SelfTestConfig&) {}, "review",
         "실행 중 항목을 고를 수 있습니다: ~/Library/Caches/com.example.running", false, nothing_running()},
        {"a selected id that names no item",
         [](Rig& r, SelfTestConfig&) {
             // Renumbers the first default, selectable item to 999, so the driver's lookup of its
             // chosen id finds no item.
             r.on_scan_report = [](engine::ScanReport& report) {
                 for (auto& item : report.items) {
                     if (item.default_selected && item.state.kind == engine::ItemState::Kind::Selectable) {
                         item.id = engine::ItemId{999};
                         break;
                     }
                 }
             };
         },
         "review", "선택한 항목을 찾지 못했습니다: 999"},
        {"a blank review frame", [](Rig& r, SelfTestConfig&) { r.capture = blank; }, "render",
         "review.bmp: 화면이 그려지지 않은 것 같습니다(색 1개)"},
        {"an apps listing that is not known",
         [](Rig&, SelfTestConfig& c) { c.apps_probe = std::make_unique<ScriptedApps>(engine::AppsSnapshot::absent()); },
         "apps", "실행 중 앱 목록을 알 수 없습니다(Unknown)"},
        {"an apps thread that ends without a result",
         [](Rig&, SelfTestConfig& c) {
             // With the throwing flag set, the probe thread's snapshot() throws.
             c.apps_probe = std::make_unique<ScriptedApps>(engine::AppsSnapshot::of({}), true);
         },
         "apps", "조회 스레드가 결과 없이 끝났습니다"},
        {"running-apps.txt made by someone else after the start",
         [](Rig& r, SelfTestConfig& c) {
             c.apps_probe = std::make_unique<ScriptedApps>(engine::AppsSnapshot::of({}));
             // The file appears after the start checks, so the driver's later write finds it there
             // and fails with EEXIST.
             r.on_scan_report = [out = r.out()](engine::ScanReport&) {
                 testutil::write_file(out / "running-apps.txt", "someone else's");
             };
         },
         "apps", "running-apps.txt 쓰기 실패: " + os_text(EEXIST)},
        {"review.bmp made by someone else after the start",
         [](Rig& r, SelfTestConfig&) {
             // review.bmp is created after the start checks, so the screenshot write meets EEXIST.
             r.on_scan_report = [out = r.out()](engine::ScanReport&) {
                 testutil::write_file(out / "review.bmp", "someone else's");
             };
         },
         "out", "review.bmp 쓰기 실패: " + os_text(EEXIST)},
        {"the confirmation page does not open", [](Rig& r, SelfTestConfig&) { swallow<app::Msg::PrepareClean>(r); },
         "plan", "확인 화면이 열리지 않았습니다: review"},
        {"a page armed on entry",
         [](Rig& r, SelfTestConfig&) {
             // Opens the page and arms it itself, then drops the original message, so the driver
             // finds the page already armed on its first look.
             r.host().on_send = [&r](app::Msg& m, app::AppState&) {
                 if (is<app::Msg::PrepareClean>(m)) {
                     r.host().apply(std::move(m));
                     r.host().apply(app::Msg::Arm{});
                     return false;
                 }
                 return true;
             };
         },
         "confirm", "들어오자마자 무장되어 있습니다"},
        {"a plan that needs the extra confirmation",
         [](Rig& r, SelfTestConfig&) {
             r.host().on_send = [&r](app::Msg& m, app::AppState&) {
                 if (is<app::Msg::PrepareClean>(m)) {
                     // Adds the Trash category just before the plan is made, so the plan the
                     // driver sees is the kind its confirm check refuses.
                     r.host().apply(app::Msg::SetCategorySelected{engine::CategoryId::Trash, true});
                 }
                 return true;
             };
         },
         "confirm", "추가 확인이 필요한 계획입니다"},
        {"a window that takes the unarmed confirmation",
         [](Rig& r, SelfTestConfig&) {
             r.host().on_send = [&r](app::Msg& m, app::AppState& s) {
                 const auto* c = s.phase.as<app::Phase::Confirming>();
                 // Arms the page just before an unarmed confirm reaches update, so that confirm is
                 // accepted and the driver's unarmed check fails.
                 if (is<app::Msg::ConfirmClean>(m) && c && !c->armed) r.host().apply(app::Msg::Arm{});
                 return true;
             };
         },
         "unarmed", "무장 전의 확인이 받아들여졌습니다"},
        {"the page closed while the driver waits",
         [](Rig& r, SelfTestConfig&) {
             r.each_frame = [&r] {
                 // Cancels the page on every frame that starts in Confirm, returning the window to
                 // review.
                 if (r.driver().phase() == DriverPhase::Confirm) r.host().apply(app::Msg::CancelConfirm{});
             };
         },
         "confirm", "확인 화면이 아닙니다: review"},
        {"a clean that does not start",
         [](Rig& r, SelfTestConfig&) {
             int confirms = 0;
             // The counter is copied into the mutable lambda and lives there. The second
             // ConfirmClean, the armed one, is dropped, so the clean never starts.
             r.host().on_send = [confirms](app::Msg& m, app::AppState&) mutable {
                 return !(is<app::Msg::ConfirmClean>(m) && ++confirms == 2);
             };
         },
         "confirm", "정리가 시작되지 않았습니다: confirming"},
        {"a clean forced to a dry run", [](Rig&, SelfTestConfig&) {}, "clean",
         "모의 정리로 실행되어 삭제를 확인할 수 없습니다", false, forced_dry_run("1")},
        {"a clean that ends aborted",
         [](Rig& r, SelfTestConfig&) {
             r.before_clean = [&r] {
                 // Turns Cleaning into Aborted, keeping its summary, just before the clean job
                 // runs. This assumes the phase is Cleaning whenever a clean effect is performed.
                 // CleanDone then arrives in the aborted state.
                 auto& s = r.host().mutable_state();
                 auto* c = s.phase.as<app::Phase::Cleaning>();
                 s.phase.data = app::Phase::Aborted{c->summary, "보기", {}, 0, 0, 0, 0, 0};
             };
         },
         "clean", "예상하지 않은 상태: aborted"},
        {"one path more removed than selected",
         [](Rig& r, SelfTestConfig&) {
             // Deletes a file outside the default selection before the clean, so the
             // before-and-after comparison counts 102 gone against 101 expected.
             r.before_clean = [&r] { fs::remove(r.fx().home / ".cache/tool/t.bin"); };
         },
         "removed",
         "지워진 것 102개, 기대 101개. 더 지워진 예: Some(\"home/.cache/tool/t.bin\"). 남은 예: None"},
        {"a selected path left behind",
         [](Rig& r, SelfTestConfig&) {
             r.on_clean_report = [&r](engine::CleanReport&) {
                 // Recreates a selected path after the clean, leaving 100 removed and this file as
                 // the example left behind.
                 testutil::write_file(r.fx().home / "Library/Logs/app.log", "back again");
             };
         },
         "removed", "지워진 것 100개, 기대 101개. 더 지워진 예: None. 남은 예: Some(\"home/Library/Logs/app.log\")"},
        {"a path added beside the selection",
         [](Rig& r, SelfTestConfig&) {
             r.on_clean_report = [&r](engine::CleanReport&) {
                 // Adds a new file outside the selection, which the comparison reports as one
                 // created or changed path.
                 testutil::write_file(r.fx().home / "Documents/new.txt", "new");
             };
         },
         "changed", "생기거나 바뀐 것 1개. 예: home/Documents/new.txt"},
        {"a canary outside the test tree",
         [](Rig&, SelfTestConfig& c) { c.fixture.canaries.push_back("/etc/hostname"); }, "canary",
         "base 밖의 경로: /etc/hostname"},
        {"a canary that was never there",
         [](Rig& r, SelfTestConfig& c) { c.fixture.canaries.push_back(r.fx().home / "Documents/never.txt"); },
         "canary", "그대로여야 하는 것이 달라졌습니다: home/Documents/never.txt"},
        {"a catalogue root removed with a selected item",
         [](Rig& r, SelfTestConfig&) {
             // A hand-made item that is the whole DiagnosticReports root
             // seen from the Logs root, as a broken scanner might report it.
             r.on_scan_report = [](engine::ScanReport& report) {
                 // Rewrites the x.ips log item so it points at root 0 and is named after the whole
                 // DiagnosticReports directory.
                 for (auto& item : report.items) {
                     if (item.category == engine::CategoryId::UserLogs && item.name == "x.ips") {
                         item.root_index = 0;
                         item.name = "DiagnosticReports";
                     }
                 }
             };
             r.on_clean_report = [&r](engine::CleanReport&) {
                 // Removes that directory after the clean, so the root-survival check fails.
                 fs::remove_all(r.fx().home / "Library/Logs/DiagnosticReports");
             };
         },
         "root", "루트 디렉터리가 사라졌습니다: home/Library/Logs/DiagnosticReports"},
        {"a clean that reports no unfreed shared bytes",
         [](Rig& r, SelfTestConfig&) {
             // Zero unfreed shared bytes is what this case makes the shared check reject.
             r.on_clean_report = [](engine::CleanReport& report) { report.shared_unfreed_bytes = 0; };
         },
         "shared", "공유 파일의 풀리지 않은 크기가 0 입니다"},
        {"a blank done frame",
         [](Rig& r, SelfTestConfig&) {
             r.each_frame = [&r] {
                 // Blanks frames only from Clean on: review.bmp was already captured, so only
                 // done.bmp fails.
                 if (r.driver().phase() == DriverPhase::Clean) r.capture = blank;
             };
         },
         "render", "done.bmp: 화면이 그려지지 않은 것 같습니다(색 1개)"},
    };
}

TEST(Driver, EachFailedCheckEndsTheRunWithItsLabelAndMessage) {
    // A fresh Rig per case keeps hooks and files from leaking between cases.
    for (const auto& c : failure_cases()) {
        SCOPED_TRACE(c.name);
        Rig rig(c.options);
        auto config = rig.config();
        c.arrange(rig, config);
        rig.start(std::move(config));
        const RunOutcome outcome = rig.run();
        ASSERT_EQ(outcome.kind(), RunOutcome::Kind::Failed) << rig.stdout_text();
        // The outcome text is the label, a colon and a space, then the message.
        const std::string text = c.label + ": " + c.message;
        if (c.prefix) {
            EXPECT_TRUE(outcome.text().starts_with(text)) << outcome.text();
        } else {
            EXPECT_EQ(outcome.text(), text);
        }
        // The FAILED line is the last line on standard output.
        const std::string line = "ui-self-test: FAILED " + outcome.text() + "\n";
        EXPECT_TRUE(rig.stdout_text().ends_with(line)) << rig.stdout_text();
    }
}

}  // namespace

namespace {

TEST(Driver, TheTimeLimitIsStrictAndNamesTheWindowsPhase) {
    // Each case moves the clock once, by jump, on the first frame that starts in phase when.
    struct Case {
        const char* name;
        DriverPhase when;  // the driver's phase in which the clock jumps
        std::chrono::milliseconds jump;
        std::optional<std::string> timeout_phase;  // none: the run passes
    };
    const std::vector<Case> cases = {
        {"exactly the limit", DriverPhase::Start, std::chrono::milliseconds(30'000), std::nullopt},
        {"past the limit before the first step", DriverPhase::Start, std::chrono::milliseconds(30'001), "idle"},
        {"past the limit on the confirmation page", DriverPhase::Confirm, std::chrono::milliseconds(30'001),
         "confirming"},
        {"past the limit while the done screen is captured", DriverPhase::DoneShot, std::chrono::milliseconds(31'000),
         "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        bool jumped = false;
        rig.each_frame = [&] {
            if (!jumped && rig.driver().phase() == c.when) {
                rig.advance_clock(c.jump);
                jumped = true;
            }
        };
        if (c.when == DriverPhase::DoneShot) {
            // The done screen's capture never comes, so the jump lands
            // before the driver can finish.
            rig.each_frame = [&] {
                // Holding captures from Clean on keeps the driver waiting in DoneShot, so the jump
                // happens before the done screenshot can complete.
                if (rig.driver().phase() == DriverPhase::Clean) rig.hold_captures = true;
                if (!jumped && rig.driver().phase() == c.when) {
                    rig.advance_clock(c.jump);
                    jumped = true;
                }
            };
        }
        std::optional<RunOutcome> outcome = rig.run();
        ASSERT_TRUE(outcome);
        if (!c.timeout_phase) {
            EXPECT_EQ(*outcome, RunOutcome::passed()) << outcome->text();
            continue;
        }
        // The TIMEOUT line names the window's phase, such as idle or confirming, not the driver's.
        EXPECT_EQ(*outcome, RunOutcome::timed_out());
        const std::string line = "ui-self-test: TIMEOUT phase=" + *c.timeout_phase + "\n";
        EXPECT_TRUE(rig.stdout_text().ends_with(line)) << rig.stdout_text();
        EXPECT_EQ(rig.result_file(), line);
    }
}

TEST(Driver, AnEarlierResultInTheOutDirectoryStopsTheRunAndStaysAsItWas) {
    // Each result file name is tried both as a regular file and as a dangling symlink.
    for (const auto name : RESULT_FILES) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(name) + (dangling ? " as a dangling link" : " as a file"));
            Rig rig;
            const fs::path existing = rig.out() / name;
            if (dangling) {
                // The link target does not exist; the checks below show the driver neither
                // followed nor replaced it.
                ASSERT_EQ(::symlink("nowhere", existing.c_str()), 0);
            } else {
                testutil::write_file(existing, "earlier run");
            }
            rig.start();
            const RunOutcome outcome = rig.run();
            const std::string message = std::string(name) + " 이 이미 있습니다. 덮어쓰지 않습니다";
            EXPECT_EQ(outcome, RunOutcome::failed("out: " + message));
            EXPECT_EQ(rig.stdout_text(), "ui-self-test: FAILED out: " + message + "\n");
            // The out-directory check fails on the first frame, before any scan.
            EXPECT_EQ(rig.driver().frames(), 1u);
            if (dangling) {
                EXPECT_EQ(fs::read_symlink(existing), "nowhere");
                EXPECT_FALSE(fs::exists(rig.out() / "nowhere"));
            } else {
                EXPECT_EQ(testutil::read_file(existing), "earlier run");
            }
            // Nothing else was written: the failure line could not be stored
            // when result.txt is the name, and nothing was scanned either way.
            std::size_t entries = 0;
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(rig.out())) ++entries;
            // Only the earlier file and the new result.txt exist, or just the earlier file when
            // result.txt is the name being tested.
            EXPECT_EQ(entries, name == RESULT_FILE ? 1u : 2u);
            // Nothing was sent, so the window is still idle.
            EXPECT_TRUE(rig.host().state().phase.is<app::Phase::Idle>());
        }
    }
}

TEST(Driver, AnOkLineThatCannotBeStoredFailsTheRun) {
    Rig rig;
    rig.start();
    // result.txt is created by someone else before the driver writes its ok line, so the exclusive
    // write fails with EEXIST.
    rig.on_clean_report = [&rig](engine::CleanReport&) { testutil::write_file(rig.out() / "result.txt", "not mine"); };
    const RunOutcome outcome = rig.run();
    const std::string message = "result.txt 쓰기 실패: " + fixture::IoError::os(EEXIST).text();
    EXPECT_EQ(outcome, RunOutcome::failed("out: " + message));
    const auto nl = rig.stdout_text().find('\n');
    ASSERT_NE(nl, std::string::npos);
    // The ok line reaches stdout first; the FAILED line follows it.
    EXPECT_TRUE(rig.stdout_text().starts_with("ui-self-test: ok frames=")) << rig.stdout_text();
    EXPECT_EQ(rig.stdout_text().substr(nl + 1), "ui-self-test: FAILED out: " + message + "\n");
    // The existing result.txt keeps its foreign content.
    EXPECT_EQ(rig.result_file(), "not mine");
}

TEST(Driver, OnlyValuesThatForceADryRunStopTheDeletion) {
    struct Case {
        const char* value;
        bool passes;
    };
    // Empty, "0", padded "no", "OFF" and "False" leave deletion on; "1" and "yes" force a dry run,
    // which the clean check rejects.
    for (const Case c : {Case{"", true}, Case{"0", true}, Case{" no ", true}, Case{"OFF", true}, Case{"False", true},
                         Case{"1", false}, Case{"yes", false}}) {
        SCOPED_TRACE(std::string("VORLIX_DRY_RUN=\"") + c.value + "\"");
        Rig rig(forced_dry_run(c.value));
        rig.start();
        const RunOutcome outcome = rig.run();
        if (c.passes) {
            EXPECT_EQ(outcome, RunOutcome::passed()) << outcome.text();
        } else {
            EXPECT_EQ(outcome, RunOutcome::failed("clean: 모의 정리로 실행되어 삭제를 확인할 수 없습니다"));
        }
    }
}

TEST(Driver, TheGuardFailureIsRecordedForAWindowThatMayNotRunTheTest) {
    testutil::TempDir out("vorlix-guardout-");
    SelfTestConfig config;
    config.out_dir = fs::path(out.path());
    std::string outcome;
    const auto captured = testutil::capture_output([&] {
        // Writes the FAILED guard line to stdout and to result.txt in the out directory, and
        // returns the same text.
        outcome = report_guard_failure(config);
        return 0;
    });
    EXPECT_EQ(outcome, "guard: 자체 검사는 시험용 홈에서만 실행됩니다");
    EXPECT_EQ(captured.out, "ui-self-test: FAILED guard: 자체 검사는 시험용 홈에서만 실행됩니다\n");
    EXPECT_EQ(testutil::read_file(fs::path(out.path()) / "result.txt"), captured.out);
}

TEST(Driver, TheWindowsSetupMakesTheDriverAndReportsTheGuardToTheSameOutDirectory) {
    testutil::TempDir out("vorlix-setupout-");
    SelfTestConfig config;
    config.out_dir = fs::path(out.path());
    // A zero limit is already exceeded, so the guard failure below proves the guard is checked
    // before time.
    config.time_limit = std::chrono::seconds(0);  // past it at once: the guard is checked first
    auto setup = self_test_setup(std::move(config));

    std::string guard;
    const auto reported = testutil::capture_output([&] {
        // The setup keeps the out directory, so its guard report lands in the same result.txt.
        guard = setup.report_guard_failure();
        return 0;
    });
    EXPECT_EQ(guard, "guard: 자체 검사는 시험용 홈에서만 실행됩니다");
    EXPECT_EQ(testutil::read_file(fs::path(out.path()) / "result.txt"), reported.out);

    // The driver it makes carries the configuration: on a window of the
    // wrong origin its first step is the guard failure, not the time limit.
    auto driver = setup.create_driver();
    ASSERT_TRUE(driver);
    // An App-origin rig gives a window where the self-test is not allowed.
    Rig rig(app_origin());
    ui::toolkit::Context ctx;
    std::optional<RunOutcome> outcome;
    (void)testutil::capture_output([&] {
        // A single step is enough for the guard to end the run.
        outcome = driver->step(ctx, rig.backend(), rig.host());
        return 0;
    });
    EXPECT_EQ(outcome, RunOutcome::failed(guard));
}

TEST(Driver, PathHelpers) {
    fixture::Fixture fx;
    fx.root = "/t/base/vorlix-x";
    fx.home = "/t/base/vorlix-x/home";
    // The home is given relative to root: /t/base/vorlix-x/home becomes home. A home outside root
    // yields a start failure.
    EXPECT_EQ(home_under_base(fx).value(), fs::path("home"));
    fx.home = "/t/base/other/home";
    EXPECT_EQ(home_under_base(fx).error(), (StepFailure{"start", "가짜 홈이 base 아래에 있지 않습니다"}));

    const fixture::PathSet set = {"home/a/b", "home/c"};
    struct Case {
        const char* path;
        bool under;
    };
    for (const Case c : {Case{"home/a/b", true}, Case{"home/a/b/x/y", true}, Case{"home/a", false},
                         Case{"home/a/bc", false}, Case{"home/c/", true}, Case{"home/cc", false}}) {
        // Matches by whole path components: home/a/b/x/y is under home/a/b, but home/a/bc and
        // home/cc are not, and the trailing slash in home/c/ still counts as under home/c.
        EXPECT_EQ(is_under_any(set, c.path), c.under) << c.path;
    }
}

}  // namespace
