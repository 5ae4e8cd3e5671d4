/*
 * Runs the window self test as a state machine that ui::run steps once a frame. Each step checks
 * the fixture guard and the time limit, then dispatches on phase_ to one handler, which reads the
 * host's state, sends messages that the host dispatches at once, and moves phase_ forward. The
 * phases run Start, Scan, ReviewShot, an optional AppsProbe, Confirm, Clean and DoneShot.
 * Screenshots and the running-applications list arrive on other threads through a shared slot and
 * a one-value channel, and their repaint request makes the next step look for them. Any
 * StepFailure becomes a Failed outcome through record_failure, and a pass writes one ok line built
 * from counts gathered along the way.
 */
#include "ui/selftest/driver.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/base/utf8.hpp"
#include "engine/catalog.hpp"
#include "fixture/paths.hpp"
#include "ports/launch.hpp"
#include "ui/effects.hpp"

namespace ui::selftest {

namespace fs = std::filesystem;

namespace {

// Longer than the 15 bytes the system keeps, so start_detached_thread names the thread
// "vorlix-apps-pro"; the full name is only used here.
constexpr std::string_view APPS_THREAD = "vorlix-apps-probe";
// The driver acts on its third step in the confirmation phase, after two
// frames with the page on screen.
constexpr std::uint32_t CONFIRM_STEPS = 3;

// Puts the label and message on the error side of a StepResult, which is how every handler's early
// return reports a failure.
std::unexpected<StepFailure> failure(std::string_view label, std::string message) {
    return std::unexpected(StepFailure{label, std::move(message)});
}

// Joins two string views into a new string, for messages whose parts are both views and so cannot
// be added with operator+.
std::string text(std::string_view a, std::string_view b) {
    std::string out(a);
    out += b;
    return out;
}

std::string phase_name(const Host& host) { return std::string(app::phase_label(host.state().phase)); }

// A run is allowed only on a fixture home started by the self test; step checks this every frame,
// and confirm checks it again just before the deleting message.
bool guard_holds(const ports::Backend& backend) {
    return backend.home_kind() == engine::HomeKind::Fixture && backend.origin() == engine::Origin::SelfTest;
}

// Some("path") or None.
std::string debug_optional_path(const std::optional<fs::path>& path) {
    if (!path) return "None";
    return "Some(" + engine::debug_quote(path->native()) + ")";
}

// The first path (in path order) of `a` that `b` lacks.
std::optional<fs::path> first_missing(const fixture::PathSet& a, const fixture::PathSet& b) {
    // Walks `a` in the set's own order, so the example returned is the first one by that order;
    // nullopt means every path of `a` is in `b`.
    for (const auto& p : a) {
        if (!b.contains(p)) return p;
    }
    return std::nullopt;
}

bool same_entry(const fixture::SnapshotEntry& a, const fixture::SnapshotEntry& b) {
    // Two entries count as the same when inode, size, kind and link target all match; nothing else
    // in the entry is compared.
    return a.ino == b.ino && a.size == b.size && a.kind == b.kind && a.link == b.link;
}

}  // namespace

// started_ is read from clock_ in this initializer list, so clock_ must stay declared before
// started_ in the class.
Driver::Driver(SelfTestConfig config, Clock clock)
    : config_(std::move(config)),
      clock_(std::move(clock)),
      started_(clock_()),
      screenshot_(std::make_shared<ScreenshotSlot>()) {}

Driver Driver::create(SelfTestConfig config, Clock clock) { return Driver(std::move(config), std::move(clock)); }

// Builds "label: message" with the message appended through push_sanitized. It writes the FAILED
// line to the output directory and returns the same text, which becomes the Failed outcome. Both
// fail and the sudden-end report use it.
std::string record_failure(const OutDir& out_dir, std::string_view label, std::string_view message) {
    std::string outcome(label);
    outcome += ": ";
    // The message names what the run met: the --out path as given, names
    // found on disk.
    engine::base::push_sanitized(message, outcome);
    (void)write_result(out_dir, "ui-self-test: FAILED " + outcome);  // the line is on standard output already
    return outcome;
}

RunOutcome Driver::fail(std::string_view label, std::string_view message) {
    return RunOutcome::failed(record_failure(config_.out_dir, label, message));
}

// The guard is checked before the time limit, so a home that stops being a fixture is reported as
// a failure even after time has run out.
std::optional<RunOutcome> Driver::step(toolkit::Context& ctx, const ports::Backend& backend, Host& host) {
    ++frames_;
    ctx.request_repaint();  // the frame loop must keep running while the script does
    if (!guard_holds(backend)) return fail("guard", GUARD_MESSAGE);
    // The limit is measured from construction, not from the first step, and time equal to the
    // limit still runs.
    if (clock_() - started_ > config_.time_limit) {
        (void)write_result(config_.out_dir, "ui-self-test: TIMEOUT phase=" + phase_name(host));
        // A timeout writes its own TIMEOUT line with the phase name and bypasses record_failure,
        // so it carries no failure text.
        return RunOutcome::timed_out();
    }
    auto advanced = advance(ctx, backend, host);
    if (!advanced) return fail(advanced.error().label, advanced.error().message);
    return std::move(*advanced);
}

// Returns an empty optional to keep stepping; only the DoneShot phase produces an outcome, and
// every handler error is passed up to step.
StepResult<std::optional<RunOutcome>> Driver::advance(toolkit::Context& ctx, const ports::Backend& backend,
                                                      Host& host) {
    StepResult<void> done;
    switch (phase_) {
        // A handler that succeeds without changing phase_ is waiting, and the same handler runs
        // again on the next frame.
        case DriverPhase::Start: done = start(ctx, host); break;
        case DriverPhase::Scan: done = scan(ctx, host); break;
        case DriverPhase::ReviewShot: done = review_shot(ctx, host); break;
        case DriverPhase::AppsProbe: done = apps_probe(ctx, host); break;
        case DriverPhase::Confirm: done = confirm(ctx, backend, host); break;
        case DriverPhase::Clean: done = clean(ctx, host); break;
        case DriverPhase::DoneShot: return done_shot(host);
    }
    if (!done) return std::unexpected(std::move(done.error()));
    return std::optional<RunOutcome>();
}

StepResult<void> Driver::start(toolkit::Context& ctx, Host& host) {
    // With an output directory, it must exist as a directory (stat follows links) and must not
    // hold any of the result files yet.
    if (const auto& out = config_.out_dir) {
        struct stat st {};
        if (::stat(out->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return failure("out", text("디렉터리가 없습니다: ", out->native()));
        }
        for (const auto name : RESULT_FILES) {
            // Whatever is there, a dangling link too, is an earlier result.
            if (::lstat((*out / name).c_str(), &st) == 0) {
                return failure("out", text(name, " 이 이미 있습니다. 덮어쓰지 않습니다"));
            }
        }
    }
    // The scan must begin from Idle, so that the review and clean later seen come from this run's
    // own StartScan.
    if (!host.state().phase.is<app::Phase::Idle>()) return failure("start", "처음 상태가 " + phase_name(host) + " 입니다");
    // The before-snapshot is taken before any message is sent, so the later comparison covers
    // everything the run did to the fixture.
    auto before = fixture::snapshot(config_.fixture.root);
    if (!before) return failure("start", "스냅샷 실패: " + before.error().text());
    before_ = std::move(*before);
    host.send(ctx, app::Msg::StartScan{});
    phase_ = DriverPhase::Scan;
    return {};
}

StepResult<void> Driver::scan(toolkit::Context& ctx, Host& host) {
    const auto& phase = host.state().phase;
    // While the scan runs there is nothing to check; any phase other than Scanning or Review ends
    // the test.
    if (phase.is<app::Phase::Scanning>()) return {};
    const auto* review = phase.as<app::Phase::Review>();
    if (!review) return failure("scan", "예상하지 않은 상태: " + phase_name(host));

    const auto report = review->report;  // keeps the report alive whatever the next message does
    // The selection is copied because the messages sent later replace the Review phase it lives
    // in.
    const engine::ItemIdSet selection = review->selection;
    if (selection.empty()) return failure("review", "기본 선택이 비어 있습니다");
    // An empty running list would let the not-selectable check below pass without checking
    // anything, so it is a failure of its own.
    if (config_.fixture.running.empty()) return failure("review", "가짜 홈에 실행 중 항목이 없습니다");
    for (const auto& expected : config_.fixture.running) {
        const engine::ScanItem* item = fixture::find_expected_item(report->items, expected);
        if (!item) return failure("review", text("실행 중 항목이 보고서에 없습니다: ", expected.rel.native()));
        // Each running item must appear in the report and must not be selectable; any other state,
        // such as locked, passes.
        if (item->state.kind == engine::ItemState::Kind::Selectable) {
            return failure("review", "실행 중 항목을 고를 수 있습니다: " + item->display_path);
        }
    }
    // Turns the default selection into base-relative paths that the clean phase later compares
    // with what disappeared.
    auto removals = selftest::expected_removals(config_.fixture, report->items, selection);
    if (!removals) return std::unexpected(std::move(removals.error()));
    expected_removals_ = std::move(*removals);

    // The screenshot is written on the frame's side, and its result is picked up by take_shot in
    // ReviewShot.
    request_screenshot(screenshot_, ctx, config_.out_dir, REVIEW_SHOT);
    phase_ = DriverPhase::ReviewShot;
    return {};
}

StepResult<void> Driver::review_shot(toolkit::Context& ctx, Host& host) {
    const auto shot = take_shot();
    // No result yet means the screenshot is still pending, so the step waits; a stored error ends
    // the test.
    if (!shot) return {};
    if (!*shot) return *shot;

    // The probe is moved out of the configuration, so it runs at most once; without one, no apps
    // listing is taken and the run goes straight to confirmation.
    auto source = std::move(config_.apps_probe);
    if (!source) return enter_confirm(ctx, host);

    // If snapshot throws, or the thread never runs, the sender's destructor closes the channel
    // empty, and apps_probe then reports Closed.
    auto [sender, receiver] = apps_channel();
    auto started = start_detached_thread(
        APPS_THREAD, [source = std::move(source), sender = std::move(sender), repaint = ctx.repaint_handle()]() mutable {
            try {
                sender.send(source->snapshot());
            } catch (...) {
                // The sender closes the channel empty as it goes; the driver
                // reports the thread as ended without a result.
            }
            // The repaint comes after the send, so the frame it triggers finds the value already
            // in the channel.
            repaint.request();
        });
    if (!started) return failure("apps", "스레드 실패: " + started.error());
    // apps_ is set only after a successful start; apps_probe treats an empty apps_ as a probe that
    // ended without a result.
    apps_.emplace(std::move(receiver));
    phase_ = DriverPhase::AppsProbe;
    return {};
}

StepResult<void> Driver::apps_probe(toolkit::Context& ctx, Host& host) {
    if (!apps_) return failure("apps", "조회 스레드가 결과 없이 끝났습니다");
    auto poll = apps_->try_receive();
    // Pending means the thread is still listing, so the step waits for the next frame; Closed
    // means it ended without sending.
    if (poll.status == AppsReceiver::Status::Pending) return {};
    if (poll.status == AppsReceiver::Status::Closed) return failure("apps", "조회 스레드가 결과 없이 끝났습니다");
    // A snapshot whose app list is unknown counts as a failure, not as zero apps.
    if (!poll.value->apps) return failure("apps", "실행 중 앱 목록을 알 수 없습니다(Unknown)");
    const auto& apps = *poll.value->apps;
    // Kept for the apps= field of the ok line.
    apps_count_ = apps.size();
    if (const auto& out = config_.out_dir) {
        if (auto written = write_new_file(*out / APPS_FILE, running_apps_text(apps)); !written) {
            return failure("apps", write_failed(APPS_FILE, written.error()));
        }
    }
    // The receiver is dropped once its single value has been read.
    apps_.reset();
    return enter_confirm(ctx, host);
}

StepResult<void> Driver::enter_confirm(toolkit::Context& ctx, Host& host) {
    // PrepareClean must open the confirmation page unarmed and without the extra confirmation; the
    // next checks hold the app to that.
    host.send(ctx, app::Msg::PrepareClean{});
    const auto* confirming = host.state().phase.as<app::Phase::Confirming>();
    if (!confirming) return failure("plan", "확인 화면이 열리지 않았습니다: " + phase_name(host));
    if (confirming->armed) return failure("confirm", "들어오자마자 무장되어 있습니다");
    if (confirming->summary.extra_confirm) return failure("confirm", "추가 확인이 필요한 계획입니다");

    // A ConfirmClean sent before Arm must be refused, leaving the page still open and still
    // unarmed.
    host.send(ctx, app::Msg::ConfirmClean{});
    const auto* still = host.state().phase.as<app::Phase::Confirming>();
    if (!still || still->armed) return failure("unarmed", "무장 전의 확인이 받아들여졌습니다");
    confirm_frames_ = 0;
    phase_ = DriverPhase::Confirm;
    return {};
}

// confirm_frames_ starts at 0: steps one and two return at the count check, and the third reaches
// 3 and acts. This gives the page two frames on screen first.
StepResult<void> Driver::confirm(toolkit::Context& ctx, const ports::Backend& backend, Host& host) {
    const auto* confirming = host.state().phase.as<app::Phase::Confirming>();
    if (!confirming) return failure("confirm", "확인 화면이 아닙니다: " + phase_name(host));
    // Read before the frame count is checked, so on the acting step it reflects the state of that
    // frame.
    const bool armed = confirming->armed;
    if (++confirm_frames_ < CONFIRM_STEPS) return {};
    // Checked again right before the one message that deletes.
    if (!guard_holds(backend)) return failure("guard", std::string(GUARD_MESSAGE));

    // Arm is sent only when the page is not already armed; the host dispatches it directly, with
    // no filter.
    if (!armed) host.send(ctx, app::Msg::Arm{});
    host.send(ctx, app::Msg::ConfirmClean{});
    const auto& phase = host.state().phase;
    // Done is accepted as well as Cleaning, for a clean that has already finished by the time the
    // state is read.
    if (!phase.is<app::Phase::Cleaning>() && !phase.is<app::Phase::Done>()) {
        return failure("confirm", "정리가 시작되지 않았습니다: " + phase_name(host));
    }
    phase_ = DriverPhase::Clean;
    return {};
}

StepResult<void> Driver::clean(toolkit::Context& ctx, Host& host) {
    const auto& phase = host.state().phase;
    if (phase.is<app::Phase::Cleaning>()) return {};
    const auto* done = phase.as<app::Phase::Done>();
    if (!done) return failure("clean", "예상하지 않은 상태: " + phase_name(host));

    const auto report = done->report;
    // A dry run deletes nothing, so the removal checks below could not tell a working clean from a
    // broken one.
    if (report->dry_run) return failure("clean", "모의 정리로 실행되어 삭제를 확인할 수 없습니다");
    if (!before_) return failure("clean", "정리 전 스냅샷이 없습니다");
    const fixture::Snapshot& before = *before_;
    auto after_read = fixture::snapshot(config_.fixture.root);
    if (!after_read) return failure("clean", "스냅샷 실패: " + after_read.error().text());
    const fixture::Snapshot& after = *after_read;

    const fixture::PathSet removed = fixture::removed(before, after);
    fixture::PathSet expected;
    // Expected removals are every before-path under a selected path. For example, selecting
    // home/cache with home/cache and home/cache/a on disk expects both to go.
    for (const auto& [key, entry] : before) {
        (void)entry;
        if (is_under_any(expected_removals_, key)) expected.insert(key);
    }
    // The two examples come from both directions: one removed path that was not expected, and one
    // expected path that is still there.
    if (removed != expected) {
        return failure("removed", "지워진 것 " + std::to_string(removed.size()) + "개, 기대 " +
                                      std::to_string(expected.size()) + "개. 더 지워진 예: " +
                                      debug_optional_path(first_missing(removed, expected)) +
                                      ". 남은 예: " + debug_optional_path(first_missing(expected, removed)));
    }

    // Nothing may appear or change anywhere under the base; only removals are allowed.
    const fixture::PathSet changed = fixture::added_or_changed(before, after);
    if (!changed.empty()) {
        return failure("changed", "생기거나 바뀐 것 " + std::to_string(changed.size()) + "개. 예: " +
                                      changed.begin()->native());
    }

    const auto& fx = config_.fixture;
    // Canaries, the link peer and the outside directory must be present in both snapshots and
    // unchanged by same_entry, so a missing one fails too.
    std::vector<fs::path> untouched = fx.canaries;
    untouched.push_back(fx.link_peer);
    untouched.push_back(fx.outside);  // the directory entry itself; its file is a canary of its own
    for (const auto& path : untouched) {
        // Snapshot keys are relative to the base, so each path is stripped of the root; a path
        // outside the base fails.
        const auto rel = fixture::strip_prefix(fx.root, path);
        if (!rel) return failure("canary", text("base 밖의 경로: ", path.native()));
        const auto b = before.find(*rel);
        const auto a = after.find(*rel);
        if (b == before.end() || a == after.end() || !same_entry(b->second, a->second)) {
            return failure("canary", text("그대로여야 하는 것이 달라졌습니다: ", rel->native()));
        }
    }

    // Every catalog root that existed under the home before must still exist; the clean may empty
    // a root but must not remove it.
    const auto home_rel = home_under_base(fx);
    if (!home_rel) return std::unexpected(home_rel.error());
    for (const auto& spec : engine::CATALOG) {
        for (const auto& root : spec.roots) {
            const fs::path key = *home_rel / root.rel;
            if (before.contains(key) && !after.contains(key)) {
                return failure("root", text("루트 디렉터리가 사라졌습니다: ", key.native()));
            }
        }
    }

    // The fixture is expected to hold shared files, so a zero in the report is a failure.
    if (report->shared_unfreed_bytes == 0) return failure("shared", "공유 파일의 풀리지 않은 크기가 0 입니다");

    // Kept for the removed= field of the ok line.
    removed_count_ = removed.size();
    request_screenshot(screenshot_, ctx, config_.out_dir, DONE_SHOT);
    phase_ = DriverPhase::DoneShot;
    return {};
}

StepResult<std::optional<RunOutcome>> Driver::done_shot(Host& host) {
    const auto shot = take_shot();
    if (!shot) return std::optional<RunOutcome>();
    if (!*shot) return std::unexpected(shot->error());

    // fewest_colours_ still at UINT64_MAX means no screenshot count was taken, so the ok line
    // shows 0.
    const std::uint64_t colours = fewest_colours_ == UINT64_MAX ? 0 : fewest_colours_;
    const std::string line = "ui-self-test: ok frames=" + std::to_string(frames_) +
                             " removed=" + std::to_string(removed_count_) +
                             " canaries=intact colors=" + std::to_string(colours) +
                             " apps=" + std::to_string(apps_count_) +
                             " launch=" + ports::launch_kind_text(host.state().launch.kind);
    // The outcome is returned as a value, not an error, so step does not call fail and does not
    // try the output directory a second time; the FAILED line goes out without it.
    if (auto written = write_result(config_.out_dir, line); !written) {
        // The ok line is out, but the evidence is not: the run did not pass.
        const std::string message = write_failed(RESULT_FILE, written.error());
        const std::string failed_line = "ui-self-test: FAILED out: " + message;
        (void)write_result(std::nullopt, failed_line);
        return std::optional<RunOutcome>(RunOutcome::failed("out: " + message));
    }
    return std::optional<RunOutcome>(RunOutcome::passed());
}

void Driver::request_screenshot(const SharedSlot& slot, toolkit::Context& ctx, const OutDir& out_dir,
                                std::string_view name) {
    // The callback holds its own copy of the shared slot, so the slot outlives the driver if the
    // frame calls back late. It stores the colour count or the write error, then requests a
    // repaint.
    ctx.request_screenshot(
        [slot, out_dir, name = std::string(name), repaint = ctx.repaint_handle()](const Image& shot) {
            // Written from the frame as it is lent: the window's pixels are
            // never held a second time, whatever its size.
            std::uint64_t colours = UINT64_MAX;
            if (auto written = write_bmp(out_dir, colours, shot, name); written) {
                slot->store(colours);
            } else {
                slot->store(std::unexpected(std::move(written.error())));
            }
            repaint.request();  // the driver looks for it at its next step
        });
}

// Returns nullopt while the shot is pending. Keeping the minimum means the ok line reports the
// smaller colour count of the two screenshots.
std::optional<StepResult<void>> Driver::take_shot() {
    auto shot = take_screenshot(screenshot_);
    if (!shot) return std::nullopt;
    if (!*shot) return StepResult<void>(std::unexpected(std::move(shot->error())));
    fewest_colours_ = std::min(fewest_colours_, **shot);
    return StepResult<void>();
}

StepResult<fs::path> home_under_base(const fixture::Fixture& fixture) {
    auto rel = fixture::strip_prefix(fixture.root, fixture.home);
    // Reported under "start" wherever it is called, because it checks the fixture's own layout.
    if (!rel) return failure("start", "가짜 홈이 base 아래에 있지 않습니다");
    return std::move(*rel);
}

StepResult<fixture::PathSet> expected_removals(const fixture::Fixture& fixture,
                                               std::span<const engine::ScanItem> items,
                                               const engine::ItemIdSet& selection) {
    const auto home_rel = home_under_base(fixture);
    if (!home_rel) return std::unexpected(home_rel.error());
    fixture::PathSet out;
    for (const auto id : selection) {
        // An id must index into items and match that item's own id. For example, id 4 with three
        // items fails, because the report is read by position.
        const engine::ScanItem* item = id.value < items.size() && items[id.value].id == id ? &items[id.value] : nullptr;
        const auto rel = item ? fixture::item_rel(*item) : std::nullopt;
        if (!rel) return failure("review", "선택한 항목을 찾지 못했습니다: " + std::to_string(id.value));
        // Paths are made relative to the base by prefixing the home's base-relative path, to match
        // the snapshot keys.
        out.insert(*home_rel / *rel);
    }
    return out;
}

bool is_under_any(const fixture::PathSet& set, const fs::path& path) {
    // A path counts when any removal path is a prefix of it, which covers the removal path itself
    // and everything below it.
    return std::any_of(set.begin(), set.end(), [&](const fs::path& p) { return fixture::begins_with(path, p); });
}

// Writes the FAILED line and returns text in record_failure's "label: message" form, without
// sanitizing, since GUARD_MESSAGE is a fixed text.
std::string report_guard_failure(const SelfTestConfig& config) {
    (void)write_result(config.out_dir, text("ui-self-test: FAILED guard: ", GUARD_MESSAGE));
    return text("guard: ", GUARD_MESSAGE);
}

SelfTestSetup self_test_setup(SelfTestConfig config) {
    // Copied before config moves into create_driver, because both report closures still need the
    // output directory.
    OutDir out_dir = config.out_dir;
    SelfTestSetup setup;
    setup.create_driver = [config = std::move(config)]() mutable -> std::unique_ptr<SelfTestDriver> {
        return std::make_unique<Driver>(Driver::create(std::move(config)));
    };
    setup.report_sudden_end = [out_dir](std::string_view message) {
        return record_failure(out_dir, SUDDEN_END_LABEL, message);
    };
    setup.report_guard_failure = [out_dir = std::move(out_dir)]() mutable {
        // A configuration with only out_dir set is enough, since report_guard_failure reads
        // nothing else.
        SelfTestConfig reported;
        reported.out_dir = std::move(out_dir);
        return report_guard_failure(reported);
    };
    return setup;
}

}  // namespace ui::selftest
