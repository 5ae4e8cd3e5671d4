// The engine as the window sees it: one home, one authority, one
// running-applications source. Its operations are called from several
// worker threads at once.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/authority.hpp"
#include "engine/clean_records.hpp"
#include "engine/deleter.hpp"
#include "engine/home.hpp"
#include "engine/large.hpp"
#include "engine/plan.hpp"
#include "engine/report.hpp"
#include "engine/scan.hpp"
#include "engine/running_apps.hpp"

namespace ports {

// What an access probe found.
struct ProbeResult {
    engine::FdaStatus fda = engine::FdaStatus::Unknown;
    std::optional<engine::VolumeSpace> volume;  // absent when fstatfs fails

    bool operator==(const ProbeResult&) const = default;
};

// Receives each event of a scan or a clean, by value, on the worker's thread.
using ScanEvents = engine::ScanProgress;
using CleanEvents = engine::clean::CleanEvents;

class Backend {
public:
    virtual ~Backend() = default;
    virtual engine::HomeKind home_kind() const = 0;
    virtual engine::Origin origin() const = 0;
    // True unless the authority's mode is Delete.
    virtual bool is_dry_run() const = 0;
    // Never fails: the access state is the probe's own outcome, and a failing
    // fstatfs only leaves the volume absent.
    virtual ProbeResult probe() const = 0;
    // `cancel` is the job's flag, read by the engine before each entry and
    // each name it walks or removes.
    virtual engine::ScanReport scan(const std::atomic<bool>& cancel, const ScanEvents& progress) const = 0;
    virtual engine::CleanReport clean(const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                                      const CleanEvents& events) const = 0;
    virtual engine::large::LargeScanReport scan_large(const std::atomic<bool>& cancel) const = 0;
};

// The only Backend: the engine under one opened home. Everything is fixed at
// construction; there is no mutable state, so nothing is locked and any
// number of threads may call it at once (the running-applications source
// must itself be safe for that).
class EngineBackend final : public Backend {
public:
    // The large-file search the window runs: files of at least 100,000,000
    // allocated bytes, at most 200 of them.
    static constexpr engine::large::LargeScanOptions LARGE_OPTIONS{100'000'000, 200};

    // Takes the home and the source in both outcomes. Reads VORLIX_DRY_RUN
    // on every call: origin App gets ForcedDryRun when it forces a dry run,
    // else Delete; origin Cli is always refused; origin SelfTest is refused
    // on a live home and otherwise treated like App. A refusal releases the
    // source and closes the home before it returns.
    static std::expected<EngineBackend, engine::AuthorityError> create(
        engine::Home home, std::unique_ptr<engine::RunningApps> running_apps, engine::Origin origin);
    // The same with the variable's raw value given (absent: not set), so
    // that the rule can be exercised without changing the environment.
    static std::expected<EngineBackend, engine::AuthorityError> create(
        engine::Home home, std::unique_ptr<engine::RunningApps> running_apps, engine::Origin origin,
        std::optional<std::string_view> dry_run_env);

    EngineBackend(EngineBackend&&) noexcept = default;
    EngineBackend& operator=(EngineBackend&&) noexcept = default;

    engine::HomeKind home_kind() const override { return home_.kind(); }
    engine::Origin origin() const override { return authority_.origin(); }
    bool is_dry_run() const override { return !authority_.deletes(); }
    ProbeResult probe() const override;
    engine::ScanReport scan(const std::atomic<bool>& cancel, const ScanEvents& progress) const override;
    engine::CleanReport clean(const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                              const CleanEvents& events) const override;
    engine::large::LargeScanReport scan_large(const std::atomic<bool>& cancel) const override;

    const engine::Home& home() const { return home_; }
    const engine::Authority& authority() const { return authority_; }

private:
    EngineBackend(engine::Home home, engine::Authority authority, std::unique_ptr<engine::RunningApps> running_apps)
        : home_(std::move(home)), authority_(authority), running_apps_(std::move(running_apps)) {}

    engine::Home home_;
    engine::Authority authority_;
    std::unique_ptr<engine::RunningApps> running_apps_;
};

}  // namespace ports
