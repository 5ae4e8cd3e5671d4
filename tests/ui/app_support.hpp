// A scripted backend, services that record their calls, a thread starter
// that keeps the worker bodies until the test runs them, and a window made
// of an application object over a headless toolkit context.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/update_support.hpp"
#include "ui/vorlix_app.hpp"
#include "ui/toolkit/headless.hpp"

namespace uitest_support {

// Each answer comes from a field the test sets, and a non-empty on_scan, on_clean or on_large hook
// replaces the default result of its method.
class FakeBackend final : public ports::Backend {
public:
    engine::HomeKind kind = engine::HomeKind::Fixture;
    engine::Origin origin_value = engine::Origin::App;
    bool dry_run = false;
    // By default full disk access is reported as Missing, with a fixed volume space.
    ports::ProbeResult probe_result{engine::FdaStatus::Missing, engine::VolumeSpace{1000, 400}};
    std::function<engine::ScanReport(const std::atomic<bool>&, const ports::ScanEvents&)> on_scan;
    std::function<engine::CleanReport(const engine::CleanPlan&, const std::atomic<bool>&, const ports::CleanEvents&)>
        on_clean;
    std::function<engine::large::LargeScanReport(const std::atomic<bool>&)> on_large;
    bool probe_throws = false;

    engine::HomeKind home_kind() const override { return kind; }
    engine::Origin origin() const override { return origin_value; }
    bool is_dry_run() const override { return dry_run; }
    ports::ProbeResult probe() const override {
        // With probe_throws set, probe raises instead of answering.
        if (probe_throws) throw std::runtime_error("probe broke");
        return probe_result;
    }
    engine::ScanReport scan(const std::atomic<bool>& cancel, const ports::ScanEvents& progress) const override {
        if (on_scan) return on_scan(cancel, progress);
        return apptest::small_report();
    }
    engine::CleanReport clean(const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                              const ports::CleanEvents& events) const override {
        if (on_clean) return on_clean(plan, cancel, events);
        // With no hook, the report carries only the plan's scan_id and the backend's dry_run flag.
        engine::CleanReport r;
        r.scan_id = plan.scan_id;
        r.dry_run = dry_run;
        return r;
    }
    engine::large::LargeScanReport scan_large(const std::atomic<bool>& cancel) const override {
        if (on_large) return on_large(cancel);
        return {};
    }
};

// The test and FakeServices share this log, so the test can read the calls and change the results
// after the services have been handed to the application.
struct ServiceLog {
    // Calls in order, as labels such as "privacy" or "reveal <path>".
    std::vector<std::string> calls;
    ports::IoResult privacy_result;
    ports::IoResult files_result;
    ports::IoResult helper_result;
    ports::IoResult relaunch_result;
    ports::IoResult reveal_result;
    // Defaults to no value and the NotBundle kind.
    ports::LaunchInfo launch{std::nullopt, ports::LaunchKind::of(ports::LaunchKind::Kind::NotBundle)};
};

// Each method logs its label and returns the matching preset result from the log.
class FakeServices final : public ports::Services {
public:
    explicit FakeServices(std::shared_ptr<ServiceLog> log) : log_(std::move(log)) {}
    ports::IoResult reveal_in_finder(std::string_view path) override {
        log_->calls.push_back("reveal " + std::string(path));
        return log_->reveal_result;
    }
    ports::IoResult open_privacy_settings() override {
        log_->calls.emplace_back("privacy");
        return log_->privacy_result;
    }
    ports::IoResult open_files_and_folders_settings() override {
        log_->calls.emplace_back("files");
        return log_->files_result;
    }
    ports::LaunchInfo launch_info() override {
        log_->calls.emplace_back("launch_info");
        return log_->launch;
    }
    ports::IoResult show_permission_helper(const ports::HelperTexts& texts) override {
        log_->calls.push_back("show_helper " + std::string(texts.title));
        return log_->helper_result;
    }
    void hide_permission_helper() override { log_->calls.emplace_back("hide_helper"); }
    ports::IoResult relaunch() override {
        log_->calls.emplace_back("relaunch");
        return log_->relaunch_result;
    }

private:
    std::shared_ptr<ServiceLog> log_;
};

// Keeps the bodies of started workers; the test runs them on its own thread.
struct Threads {
    struct Started {
        std::string name;
        ui::Body body;
    };
    std::vector<Started> started;
    std::vector<std::string> names;  // every start asked for, failed ones included
    bool fail = false;

    // The starter captures this, so the Threads must outlive every copy of it.
    ui::ThreadStarter starter() {
        return [this](std::string_view name, ui::Body body) -> std::expected<void, std::string> {
            names.emplace_back(name);
            // A failed start still records its name but drops the body, so nothing of it ever
            // runs.
            if (fail) return std::unexpected(std::string("Resource temporarily unavailable (os error 11)"));
            started.push_back(Started{std::string(name), std::move(body)});
            return {};
        };
    }
    // Runs every kept body and then releases it, as a finished thread does.
    void run_all() {
        // Moving the list out first lets a body start further workers: they go into a fresh
        // started and wait for the next run_all instead of growing the vector being walked, and
        // clear puts the moved-from vector into a known empty state.
        auto list = std::move(started);
        started.clear();
        for (auto& s : list) s.body();
    }
};

// A settable monotonic clock.
struct FakeClock {
    // The time point lives behind a shared pointer, so each clock handed out reads what advance
    // later sets; it starts at the clock's epoch.
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{});
    ui::MonotonicClock clock() const {
        return [n = now] { return *n; };
    }
    void advance(std::chrono::nanoseconds d) const { *now += d; }
};

class ScriptedDriver final : public ui::SelfTestDriver {
public:
    explicit ScriptedDriver(std::function<std::optional<ui::RunOutcome>(ui::Host&)> step) : step_(std::move(step)) {}
    // Only the host reaches the scripted step; the context and the backend are ignored.
    std::optional<ui::RunOutcome> step(ui::toolkit::Context&, const ports::Backend&, ui::Host& host) override {
        return step_(host);
    }

private:
    std::function<std::optional<ui::RunOutcome>(ui::Host&)> step_;
};

// A window without a window: the application object over a headless context.
struct Window {
    // Declared first, the headless context is built before app and, because members are destroyed
    // in reverse order, it outlives app; threads likewise outlives the app that holds its starter.
    ui::toolkit::Headless headless;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<ServiceLog> services = std::make_shared<ServiceLog>();
    Threads threads;
    std::shared_ptr<ui::OutcomeSlot> slot = std::make_shared<ui::OutcomeSlot>();
    std::unique_ptr<ui::VorlixApp> app;

    ui::toolkit::Context& ctx() { return headless.context(); }

    // Must run before logic, send or state, which all go through app; the backend and the log stay
    // shared, so the test may still change them afterwards.
    void create(std::optional<ui::SelfTestSetup> self_test = std::nullopt,
                std::optional<ui::QuitGuardInstaller> installer = std::nullopt) {
        ui::VorlixApp::Parts parts;
        parts.backend = backend;
        parts.services = std::make_unique<FakeServices>(services);
        parts.self_test = std::move(self_test);
        parts.quit_guard_installer = std::move(installer);
        parts.outcome = slot;
        parts.env.start_thread = threads.starter();
        app = ui::VorlixApp::create(ctx(), std::move(parts));
    }

    void set_input(double t, bool focused = true, bool modifier = false, bool release = false, bool close = false) {
        ctx().set_input(ui::toolkit::FrameInput{t, focused, modifier, release, close});
    }
    // One frame's logic with the given input.
    void logic(double t, bool focused = true, bool modifier = false, bool release = false, bool close = false) {
        set_input(t, focused, modifier, release, close);
        app->logic(ctx());
    }
    void send(app::Msg msg) { app->dispatch(ctx(), std::move(msg)); }

    // Seconds until the requested repaint, if any, and forgets it.
    std::optional<double> take_repaint() {
        // The due time is read before satisfy, called with the largest time point, clears the
        // request.
        const auto due = ctx().repaint_handle().due();
        ctx().repaint_handle().satisfy(std::chrono::steady_clock::time_point::max());
        if (!due) return std::nullopt;
        // Measured from the real steady clock's now, so a due time that has already passed gives a
        // negative count.
        return std::chrono::duration<double>(*due - std::chrono::steady_clock::now()).count();
    }

    const app::AppState& state() const { return app->state(); }

    // Scan, review with the default selection, and the confirmation page
    // entered at input time `t`.
    void to_confirming(double t) {
        set_input(t - 1.0);
        send(app::Msg::StartScan{});
        // The report is sent for job next_job − 1, which matches the scan only if StartScan took
        // the number just before next_job.
        send(app::Msg::ScanDone{state().next_job - 1, apptest::small_report()});
        // PrepareClean is dispatched at input time t, one second after the scan began.
        set_input(t);
        send(app::Msg::PrepareClean{});
    }
};

}  // namespace uitest_support
