// The running-application guard: whether a running application blocks one
// item, and the label under which that application is named.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/catalog.hpp"
#include "engine/running_apps.hpp"

namespace engine {

// The decision for one item.
struct GuardVerdict {
    enum class Kind : std::uint8_t {
        Clear,    // nothing blocks the item
        Running,  // an application that may use it runs; `label` names it
        Unknown,  // the item is guarded but no list of applications exists
    };
    Kind kind = Kind::Clear;
    std::string label;  // Running only

    static GuardVerdict clear() { return GuardVerdict{}; }
    static GuardVerdict running(std::string label) { return GuardVerdict{Kind::Running, std::move(label)}; }
    static GuardVerdict unknown() { return GuardVerdict{Kind::Unknown, {}}; }
    bool operator==(const GuardVerdict&) const = default;
};

namespace catalog {

// The verdict for the item `name` (raw bytes) at absolute `path` of a
// category, under a snapshot of the running applications. An application
// whose executable lies inside the item blocks it under every guard kind,
// also one of an absent snapshot's untrusted list.
GuardVerdict guard_verdict(const CategorySpec& spec, std::string_view name, std::string_view path,
                           const AppsSnapshot& snapshot);

// The sanitized text that names a blocking application.
std::string app_label(const RunningApp& app);

}  // namespace catalog
}  // namespace engine
