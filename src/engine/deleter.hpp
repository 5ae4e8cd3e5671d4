// The deleter: carries out a clean plan under an authority. In Delete mode
// it removes the planned items; in either dry-run mode it predicts, without
// changing anything, what a deletion would achieve. Nothing from the plan is
// trusted: every item is checked again against the home, the catalog, the
// deny list, its root, its identity and the running applications right
// before it is touched.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>

#include "engine/authority.hpp"
#include "engine/clean_records.hpp"
#include "engine/home.hpp"
#include "engine/plan.hpp"
#include "engine/sys.hpp"
#include "engine/running_apps.hpp"

namespace engine::clean {

// Receives each event of a run on the run's thread; may be empty. It must
// not cause another event of the same run: a nested event is dropped.
using CleanEvents = std::function<void(CleanEvent)>;

// Runs the plan and reports every entry; never fails as a whole. `cancel`
// may be set from another thread: the current entry stops at its next check
// and every later entry is skipped as cancelled. A run whose authority was
// made for another home, or that deletes for an origin that may not delete
// on this home, skips every entry as HomeChanged.
CleanReport execute(const Home& home, const CleanPlan& plan, const Authority& authority, const RunningApps& apps,
                    const std::atomic<bool>& cancel, const CleanEvents& events);

// Stats the entry's name below the open root (links not followed) and
// returns the record, or the status that stops the entry: gone, a failed
// stat, a link, another kind, another object than the plan's, another
// owner than the home's, another volume than the home's, or dataless.
std::expected<FileStat, ItemStatus> verify_item(int root, const PlanEntry& entry, const HomeRef& home);

// After an item directory failed to open with `err`: what the name is now.
ItemStatus classify_failure(int root, std::string_view name, int err);

}  // namespace engine::clean
