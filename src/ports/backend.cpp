#include "ports/backend.hpp"

#include <string>
#include <utility>

namespace ports {

std::expected<EngineBackend, engine::AuthorityError> EngineBackend::create(
    engine::Home home, std::unique_ptr<engine::RunningApps> running_apps, engine::Origin origin) {
    const std::optional<std::string> env = engine::clean::dry_run_env_value();
    std::optional<std::string_view> value;
    if (env) value = *env;
    return create(std::move(home), std::move(running_apps), origin, value);
}

std::expected<EngineBackend, engine::AuthorityError> EngineBackend::create(
    engine::Home home, std::unique_ptr<engine::RunningApps> running_apps, engine::Origin origin,
    std::optional<std::string_view> dry_run_env) {
    // The window never asks for a dry run itself: it deletes unless the
    // environment forces a dry run.
    auto authority = engine::Authority::resolve(home, origin, /*dry_run_requested=*/false, dry_run_env);
    if (!authority) {
        // Release both before the refusal is returned: the source first,
        // then the home with its descriptor.
        running_apps.reset();
        { engine::Home released = std::move(home); }
        return std::unexpected(authority.error());
    }
    return EngineBackend(std::move(home), *authority, std::move(running_apps));
}

ProbeResult EngineBackend::probe() const {
    ProbeResult r;
    r.fda = engine::scan::probe_fda(home_);
    r.volume = engine::report::volume_of(home_.fd());
    return r;
}

engine::ScanReport EngineBackend::scan(const std::atomic<bool>& cancel, const ScanEvents& progress) const {
    return engine::scan::scan(home_, *running_apps_, cancel, progress);
}

engine::CleanReport EngineBackend::clean(const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                                         const CleanEvents& events) const {
    return engine::clean::execute(home_, plan, authority_, *running_apps_, cancel, events);
}

engine::large::LargeScanReport EngineBackend::scan_large(const std::atomic<bool>& cancel) const {
    // Nobody is told about the search's progress.
    const engine::large::LargeProgress ignore = [](std::uint64_t) {};
    return engine::large::scan_large_files(home_, LARGE_OPTIONS, cancel, ignore);
}

}  // namespace ports
