// The window self test's driver: runs inside the real window on a
// throw-away test home and works it the way a user would (scan, review,
// confirmation, a real deletion), then proves from snapshots of the test
// tree that exactly the default selection went and nothing else changed. It
// never draws: it reads the window's state and sends it messages through
// the Host, once a frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "engine/report.hpp"
#include "engine/running_apps.hpp"
#include "fixture/fixture.hpp"
#include "fixture/snapshot.hpp"
#include "ports/backend.hpp"
#include "ui/host.hpp"
#include "ui/run_outcome.hpp"
#include "ui/selftest/apps_channel.hpp"
#include "ui/selftest/result_files.hpp"
#include "ui/self_test_setup.hpp"
#include "ui/toolkit/context.hpp"

namespace ui::selftest {

using SteadyClock = std::chrono::steady_clock;

// What the window launch hands the driver.
struct SelfTestConfig {
    fixture::Fixture fixture;
    OutDir out_dir;  // absent: nothing is written to files
    SteadyClock::duration time_limit = std::chrono::seconds(30);
    // Listed once on a thread of its own and recorded; absent: no listing.
    std::unique_ptr<engine::RunningApps> apps_probe;
};

enum class DriverPhase : std::uint8_t { Start, Scan, ReviewShot, AppsProbe, Confirm, Clean, DoneShot };

inline constexpr std::string_view GUARD_MESSAGE = "자체 검사는 시험용 홈에서만 실행됩니다";

// The monotonic clock the time limit is measured on; tests inject their own.
using Clock = std::function<SteadyClock::time_point()>;

class Driver final : public SelfTestDriver {
public:
    static Driver create(SelfTestConfig config, Clock clock = SteadyClock::now);

    // One frame of the script: nothing while it goes on, the outcome once
    // it has passed, failed or run out of time.
    std::optional<RunOutcome> step(toolkit::Context& ctx, const ports::Backend& backend, Host& host) override;

    // Reports the failure as the result and returns its outcome, "{label}: {message}".
    RunOutcome fail(std::string_view label, std::string_view message);

    // Asks the frame loop for the next rendered frame. While it is lent its
    // colours are checked and, with an output directory, it is written as
    // the BMP file `name` (write_bmp); the result lands in the slot.
    static void request_screenshot(const SharedSlot& slot, toolkit::Context& ctx, const OutDir& out_dir,
                                   std::string_view name);
    static std::optional<ShotResult> take_screenshot(const SharedSlot& slot) { return slot->take(); }

    DriverPhase phase() const { return phase_; }
    std::uint64_t frames() const { return frames_; }
    const fixture::PathSet& expected_removals() const { return expected_removals_; }
    const SharedSlot& screenshot_slot() const { return screenshot_; }

private:
    Driver(SelfTestConfig config, Clock clock);

    // The current phase's work; a failure ends the script.
    StepResult<std::optional<RunOutcome>> advance(toolkit::Context& ctx, const ports::Backend& backend, Host& host);
    StepResult<void> start(toolkit::Context& ctx, Host& host);
    StepResult<void> scan(toolkit::Context& ctx, Host& host);
    StepResult<void> review_shot(toolkit::Context& ctx, Host& host);
    StepResult<void> apps_probe(toolkit::Context& ctx, Host& host);
    StepResult<void> enter_confirm(toolkit::Context& ctx, Host& host);
    StepResult<void> confirm(toolkit::Context& ctx, const ports::Backend& backend, Host& host);
    StepResult<void> clean(toolkit::Context& ctx, Host& host);
    StepResult<std::optional<RunOutcome>> done_shot(Host& host);
    // The result of the screenshot asked for, once it is there, its colours
    // counted in.
    std::optional<StepResult<void>> take_shot();

    std::optional<fixture::Snapshot> before_;
    std::optional<AppsReceiver> apps_;
    SelfTestConfig config_;
    Clock clock_;
    SteadyClock::time_point started_;
    SharedSlot screenshot_;
    std::uint64_t frames_ = 0;
    fixture::PathSet expected_removals_;
    std::uint64_t removed_count_ = 0;
    std::uint64_t fewest_colours_ = UINT64_MAX;
    std::uint64_t apps_count_ = 0;
    std::uint32_t confirm_frames_ = 0;
    DriverPhase phase_ = DriverPhase::Start;
};

// `Fixture::home` relative to `Fixture::root`; fails "start" when the home
// does not lie beneath the root.
StepResult<std::filesystem::path> home_under_base(const fixture::Fixture& fixture);

// For every selected id, ascending: the home-relative path of its item,
// relative to the fixture's root. An id that names no item fails "review".
StepResult<fixture::PathSet> expected_removals(const fixture::Fixture& fixture,
                                               std::span<const engine::ScanItem> items,
                                               const engine::ItemIdSet& selection);

// Whether `path` begins, component by component, with any path of `set`.
bool is_under_any(const fixture::PathSet& set, const std::filesystem::path& path);

// For a window started for a self test on anything but a test home with the
// self-test origin: records the failure and returns "guard: {message}".
std::string report_guard_failure(const SelfTestConfig& config);

// Writes "ui-self-test: FAILED {label}: {message}" through write_result (a
// write error is ignored) and returns "{label}: {message}".
std::string record_failure(const OutDir& out_dir, std::string_view label, std::string_view message);

// The label of a self test that ended without its window (the display went away).
inline constexpr std::string_view SUDDEN_END_LABEL = "display";

// What the window needs of a configured self test: the driver, made from
// the configuration before the first frame, and the guard failure report.
SelfTestSetup self_test_setup(SelfTestConfig config);

}  // namespace ui::selftest
