/*
 * Builds fixed application lists from bundle ids and decides whether a live snapshot may be
 * trusted. A live list is kept only when some entry's bundle id matches the Dock or the Finder
 * ignoring ASCII case. Otherwise the snapshot turns absent and keeps just the applications with an
 * executable, in untrusted.
 */
#include "engine/running_apps.hpp"

#include "engine/ascii.hpp"

namespace engine {

FixedApps FixedApps::bundle_ids(const std::vector<std::string>& ids) {
    std::vector<RunningApp> apps;
    apps.reserve(ids.size());
    for (const auto& id : ids) {
        RunningApp app;
        app.bundle_id = id;
        apps.push_back(std::move(app));
    }
    return FixedApps(std::move(apps));
}

namespace types {
bool live_snapshot_is_sane(const std::vector<RunningApp>& apps) {
    for (const auto& app : apps) {
        if (app.bundle_id && (ascii_ieq(*app.bundle_id, "com.apple.dock") ||
                              ascii_ieq(*app.bundle_id, "com.apple.finder"))) {
            return true;
        }
    }
    return false;
}
}  // namespace types

AppsSnapshot AppsSnapshot::for_home(AppsSnapshot snapshot, HomeKind kind) {
    // Fixture homes and absent snapshots pass unchanged; an empty live list fails the check below.
    if (kind == HomeKind::Fixture || !snapshot.present()) return snapshot;
    if (types::live_snapshot_is_sane(*snapshot.apps)) return snapshot;
    AppsSnapshot distrusted = AppsSnapshot::absent();
    for (auto& app : *snapshot.apps) {
        // Entries without an executable are dropped, since nothing else is blocked by an untrusted
        // list.
        if (app.executable) distrusted.untrusted.push_back(std::move(app));
    }
    return distrusted;
}

}  // namespace engine
