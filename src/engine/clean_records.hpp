// The records of one clean or dry run (each entry's status, its failed
// paths, the report's totals) and the progress events a clean hands to its
// caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/report.hpp"
#include "engine/sys.hpp"

namespace engine {

// At most this many failed paths are kept per item; the rest are counted.
inline constexpr std::size_t MAX_PATH_ERRORS = 20;

struct SkipReason {
    enum class Kind : std::uint8_t {
        NotInCatalog,
        DenyListed,
        HomeChanged,
        RootRefused,  // carries the root's state
        Gone,
        IdentityChanged,
        BecameSymlink,
        NotRegular,
        OtherOwner,
        OtherVolume,
        Dataless,
        RunningApp,  // carries the guard's label
        GuardUnknown,
        Cancelled,
    };
    Kind kind = Kind::Cancelled;
    RootState root;     // RootRefused only
    std::string label;  // RunningApp only

    static SkipReason of(Kind k) { return SkipReason{k, {}, {}}; }
    static SkipReason root_refused(RootState state) { return SkipReason{Kind::RootRefused, state, {}}; }
    static SkipReason running_app(std::string label) { return SkipReason{Kind::RunningApp, {}, std::move(label)}; }
    bool operator==(const SkipReason&) const = default;
};

struct FailReason {
    // TooDeep also stands for ENFILE and EMFILE, a process out of
    // descriptors: the removal holds one a level, so that is how a tree too
    // deep for it ends.
    enum class Kind : std::uint8_t { NotPermitted, AccessDenied, Busy, TooDeep, Io };
    Kind kind = Kind::Io;
    int err = 0;  // Io only: the errno, 0 when the failure was not an operating-system error

    // EPERM: NotPermitted; EACCES: AccessDenied; EBUSY: Busy; ENFILE, EMFILE:
    // TooDeep; anything else: Io with the errno.
    static FailReason from_errno(int e);
    static FailReason of(Kind k) { return FailReason{k, 0}; }
    static FailReason io(int e) { return FailReason{Kind::Io, e}; }
    bool operator==(const FailReason&) const = default;
};

struct ItemStatus {
    enum class Kind : std::uint8_t {
        Removed,           // the whole item is gone (dry run: would go)
        PartiallyRemoved,  // some entries went, others remain
        Skipped,           // nothing attempted, or the item vanished by itself
        Failed,            // an attempt removed nothing
    };
    Kind kind = Kind::Removed;
    SkipReason skip;  // Skipped only
    FailReason fail;  // Failed only

    static ItemStatus removed() { return ItemStatus{Kind::Removed, {}, {}}; }
    static ItemStatus partially_removed() { return ItemStatus{Kind::PartiallyRemoved, {}, {}}; }
    static ItemStatus skipped(SkipReason r) { return ItemStatus{Kind::Skipped, std::move(r), {}}; }
    static ItemStatus skipped(SkipReason::Kind k) { return skipped(SkipReason::of(k)); }
    static ItemStatus failed(FailReason r) { return ItemStatus{Kind::Failed, {}, r}; }

    bool operator==(const ItemStatus&) const = default;
};

// The operation a failed path was attempting.
enum class PathOp : std::uint8_t { Stat, Open, Read, Unlink, Rmdir, Depth, Volume, Verify, Moved, Dataless };

// One failed path inside a removal.
struct PathError {
    std::string display_path;  // the item's display path, extended with "/" and the sanitised name per level
    int err = 0;               // signed errno
    PathOp op = PathOp::Stat;

    bool operator==(const PathError&) const = default;
};

struct ItemOutcome {
    ItemId item;
    CategoryId category = CategoryId::UserCaches;
    std::string display_path;
    ItemStatus status;
    std::uint64_t removed_entries = 0;
    std::uint64_t removed_alloc_bytes = 0;
    std::uint64_t remaining_entries = 0;
    std::vector<PathError> errors;  // at most MAX_PATH_ERRORS, in the order they happened
    std::uint64_t more_errors = 0;

    bool operator==(const ItemOutcome&) const = default;
};

// How many outcomes ended with each status.
struct CleanCounts {
    std::uint32_t removed = 0;
    std::uint32_t partial = 0;
    std::uint32_t skipped = 0;
    std::uint32_t failed = 0;

    void count(const ItemStatus& status);
    bool operator==(const CleanCounts&) const = default;
};

// The result of one clean or dry run: one outcome per plan entry.
struct CleanReport {
    std::uint64_t scan_id = 0;
    bool dry_run = true;
    bool cancelled = false;
    std::vector<ItemOutcome> outcomes;  // plan order
    std::uint64_t removed_alloc_bytes = 0;
    std::uint64_t shared_unfreed_bytes = 0;
    std::uint64_t removed_entries = 0;
    CleanCounts counts;
    std::optional<VolumeSpace> volume_before;
    std::optional<VolumeSpace> volume_after;
    std::uint64_t elapsed_ms = 0;

    // Counts the outcome's status, adds its removed entries and bytes to the
    // totals (saturating) and appends it.
    void add_outcome(ItemOutcome outcome);

    bool operator==(const CleanReport&) const = default;
};

// Serialised snake_case names.
std::string_view skip_reason_name(SkipReason::Kind k);
std::string_view fail_reason_name(FailReason::Kind k);
std::string_view item_status_name(ItemStatus::Kind k);
// The operation word: "stat", "open", "read", "unlink", "rmdir", "depth",
// "volume", "verify", "moved", "dataless".
std::string_view path_op_name(PathOp op);

// ---------------------------------------------------------------------------
// Progress events

// A progress record handed to the caller's callback by value. Every plan
// entry produces exactly one ItemStarted and one ItemDone, in plan order.
struct CleanEvent {
    // First thing for every plan entry, also for entries that are then skipped.
    struct ItemStarted {
        std::uint32_t index = 0;  // position in the plan, from 0
        std::uint32_t total = 0;  // plan length
        ItemId item;
        std::string display_path;
        bool operator==(const ItemStarted&) const = default;
    };
    // Every check has passed; the prediction or the removal follows.
    struct ItemAccepted {
        ItemId item;
        bool operator==(const ItemAccepted&) const = default;
    };
    // Delete mode only: the tree remover starts on a listed directory.
    struct EnteringDir {
        std::uint16_t depth = 0;  // 0 for the item directory
        ItemId item;
        bool operator==(const EnteringDir&) const = default;
    };
    // Directory items only, every 4096 entries removed (or measured in a dry run).
    struct Progress {
        ItemId item;
        std::uint64_t entries = 0;
        std::uint64_t alloc_bytes = 0;
        bool operator==(const Progress&) const = default;
    };
    // The entry's outcome is settled.
    struct ItemDone {
        ItemId item;
        std::uint64_t removed_alloc_bytes = 0;
        ItemStatus status;
        bool operator==(const ItemDone&) const = default;
    };

    // The tag is the alternative's index: 0 ItemStarted ... 4 ItemDone.
    using Data = std::variant<ItemStarted, ItemAccepted, EnteringDir, Progress, ItemDone>;
    Data data;

    std::uint16_t tag() const { return static_cast<std::uint16_t>(data.index()); }
    ItemId item() const;
    bool operator==(const CleanEvent&) const = default;
};

}  // namespace engine
