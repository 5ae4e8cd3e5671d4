/*
 * Maps errno values to failure reasons, tallies each outcome's status into per-status counts that
 * stop at their maximum, and names every reason, status and path operation with its snake_case
 * word. CleanReport::add_outcome ties these together: it counts an outcome and adds its removed
 * entries and bytes to the totals before storing it, so the counts and totals stay in step with
 * the outcomes.
 */
#include <cerrno>

#include "engine/clean_records.hpp"

namespace engine {

FailReason FailReason::from_errno(int e) {
    switch (e) {
        case EPERM: return of(Kind::NotPermitted);
        case EACCES: return of(Kind::AccessDenied);
        case EBUSY: return of(Kind::Busy);
        // Out of descriptors (the process's or the system's): the removal
        // holds one a level, so this is how a tree too deep for it shows.
        case ENFILE:
        case EMFILE: return of(Kind::TooDeep);
        // Any other errno, for example ENOSPC, becomes Io and keeps the number in err, so the
        // reported reason still shows what the system said.
        default: return io(e);
    }
}

namespace {
// Stops at UINT32_MAX instead of wrapping, so a count that overflows stays at its maximum rather
// than falling back to 0.
void inc(std::uint32_t& n) {
    if (n != UINT32_MAX) ++n;
}
}  // namespace

void CleanCounts::count(const ItemStatus& status) {
    switch (status.kind) {
        case ItemStatus::Kind::Removed: inc(removed); break;
        case ItemStatus::Kind::PartiallyRemoved: inc(partial); break;
        case ItemStatus::Kind::Skipped: inc(skipped); break;
        case ItemStatus::Kind::Failed: inc(failed); break;
    }
}

// Reads the status and the byte and entry figures before the outcome is moved into the list, since
// after the move they can no longer be relied on.
void CleanReport::add_outcome(ItemOutcome outcome) {
    counts.count(outcome.status);
    removed_entries = report::sat_add(removed_entries, outcome.removed_entries);
    removed_alloc_bytes = report::sat_add(removed_alloc_bytes, outcome.removed_alloc_bytes);
    outcomes.push_back(std::move(outcome));
}

std::string_view skip_reason_name(SkipReason::Kind k) {
    using K = SkipReason::Kind;
    switch (k) {
        case K::NotInCatalog: return "not_in_catalog";
        case K::DenyListed: return "deny_listed";
        case K::HomeChanged: return "home_changed";
        case K::RootRefused: return "root_refused";
        case K::Gone: return "gone";
        case K::IdentityChanged: return "identity_changed";
        case K::BecameSymlink: return "became_symlink";
        case K::NotRegular: return "not_regular";
        case K::OtherOwner: return "other_owner";
        case K::OtherVolume: return "other_volume";
        case K::Dataless: return "dataless";
        case K::RunningApp: return "running_app";
        case K::GuardUnknown: return "guard_unknown";
        case K::Cancelled: return "cancelled";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from a raw byte;
    // it then gets a listed name rather than nothing.
    return "cancelled";
}

std::string_view fail_reason_name(FailReason::Kind k) {
    using K = FailReason::Kind;
    switch (k) {
        case K::NotPermitted: return "not_permitted";
        case K::AccessDenied: return "access_denied";
        case K::Busy: return "busy";
        case K::TooDeep: return "too_deep";
        case K::Io: return "io";
    }
    return "io";
}

std::string_view item_status_name(ItemStatus::Kind k) {
    using K = ItemStatus::Kind;
    switch (k) {
        case K::Removed: return "removed";
        case K::PartiallyRemoved: return "partially_removed";
        case K::Skipped: return "skipped";
        case K::Failed: return "failed";
    }
    return "failed";
}

std::string_view path_op_name(PathOp op) {
    switch (op) {
        case PathOp::Stat: return "stat";
        case PathOp::Open: return "open";
        case PathOp::Read: return "read";
        case PathOp::Unlink: return "unlink";
        case PathOp::Rmdir: return "rmdir";
        case PathOp::Depth: return "depth";
        case PathOp::Volume: return "volume";
        case PathOp::Verify: return "verify";
        case PathOp::Moved: return "moved";
        case PathOp::Dataless: return "dataless";
    }
    return "stat";
}

ItemId CleanEvent::item() const {
    // Each alternative has an item member, so the lambda yields an ItemId whichever event is held.
    return std::visit([](const auto& e) { return e.item; }, data);
}

}  // namespace engine
