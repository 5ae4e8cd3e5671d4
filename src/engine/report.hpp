// The records a scan produces and everything after it reads: the report,
// its roots and items, their states and reasons, and the queries on a report.
// They carry codes and numbers only; sentences are made from them elsewhere.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog.hpp"
#include "engine/sys.hpp"
#include "engine/running_apps.hpp"

namespace engine {

// The index of an item in its report's `items`: the item at position i has
// the id i. Selections and plans name items by it.
struct ItemId {
    std::uint32_t value = 0;

    auto operator<=>(const ItemId&) const = default;
    bool operator==(const ItemId&) const = default;
};

// An ordered set of items, ascending by id.
using ItemIdSet = std::set<ItemId>;

// The identity of a file-system object, compared again before anything is
// deleted. The kind comes from the entry's own record (links not followed).
struct FileIdent {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    FileKind kind = FileKind::Other;

    bool operator==(const FileIdent&) const = default;
};

// Size and free space of the home's volume.
struct VolumeSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;

    // From block counts and the fundamental block size, each product saturating.
    static VolumeSpace from_blocks(std::uint64_t blocks, std::uint64_t available_blocks, std::uint64_t block_size);
    bool operator==(const VolumeSpace&) const = default;
};

// Full Disk Access as the probe saw it.
enum class FdaStatus : std::uint8_t { Granted, Missing, Unknown };

// Why an item cannot be selected.
struct BlockReason {
    enum class Kind : std::uint8_t {
        RunningApp,  // carries the running application's label (already sanitised)
        GuardUnknown,
        Symlink,
        NotRegular,
        OtherOwner,
        OtherVolume,
        Dataless,
        Denied,
    };
    Kind kind = Kind::Denied;
    std::string label;  // RunningApp only

    static BlockReason of(Kind k) { return BlockReason{k, {}}; }
    static BlockReason running_app(std::string label) { return BlockReason{Kind::RunningApp, std::move(label)}; }
    bool operator==(const BlockReason&) const = default;
};

struct ItemState {
    enum class Kind : std::uint8_t { Selectable, Blocked, AdviceOnly };
    Kind kind = Kind::Selectable;
    BlockReason reason;  // Blocked only; default otherwise

    static ItemState selectable() { return ItemState{Kind::Selectable, {}}; }
    static ItemState blocked(BlockReason r) { return ItemState{Kind::Blocked, std::move(r)}; }
    static ItemState advice_only() { return ItemState{Kind::AdviceOnly, {}}; }

    bool is_selectable() const { return kind == Kind::Selectable; }
    bool is_blocked() const { return kind == Kind::Blocked; }
    bool is_advice_only() const { return kind == Kind::AdviceOnly; }
    bool is_blocked_by(BlockReason::Kind k) const { return kind == Kind::Blocked && reason.kind == k; }
    bool operator==(const ItemState&) const = default;
};

// One catalog root as the scan met it.
struct RootResult {
    CategoryId category = CategoryId::UserCaches;
    std::uint8_t root_index = 0;  // position in the category's root list
    std::string display_path;     // e.g. ~/Library/Caches
    RootState state;

    bool operator==(const RootResult&) const = default;
};

// One candidate item: a direct child of a catalog root that the root's pick
// rule selects.
struct ScanItem {
    ItemId id;
    CategoryId category = CategoryId::UserCaches;
    std::uint8_t root_index = 0;
    std::string display_name;
    std::string display_path;
    FileIdent ident;                 // (0, 0, Other) when the item's stat failed
    std::uint64_t alloc_bytes = 0;   // counted regular files, each file once
    std::uint64_t shared_bytes = 0;  // files with links outside the item
    std::uint64_t logical_bytes = 0;
    std::uint64_t entries = 0;  // the item itself plus everything below it that could be examined
    std::optional<std::int64_t> modified_unix;
    ItemState state;
    bool default_selected = false;
    bool partial = false;
    std::uint64_t unreadable = 0;
    std::uint64_t locked_dirs = 0;
    std::uint64_t stuck_entries = 0;
    std::uint64_t stuck_alloc_bytes = 0;
    std::string name;  // raw entry-name bytes; never shown, never serialised

    // What removing the item is expected to free: alloc_bytes minus the
    // stuck bytes, 0 when the stuck bytes are larger.
    std::uint64_t expected_bytes() const {
        return stuck_alloc_bytes > alloc_bytes ? 0 : alloc_bytes - stuck_alloc_bytes;
    }
    bool operator==(const ScanItem&) const = default;
};

// A category's state in one report.
enum class CategoryState : std::uint8_t { Scanned, Missing, NeedsPermission, Partial, NotScanned };

// The result of one scan. Built once, never changed afterwards.
struct ScanReport {
    std::uint64_t id = 0;
    std::string home_display;
    HomeKind home_kind = HomeKind::Live;
    std::uint64_t home_dev = 0;
    std::uint64_t home_ino = 0;
    FdaStatus fda = FdaStatus::Unknown;
    std::optional<VolumeSpace> volume;
    std::vector<RootResult> roots;  // catalog order, category by category, root by root
    std::vector<ScanItem> items;    // catalog order; within a root, byte order of the names
    std::uint64_t elapsed_ms = 0;
    bool cancelled = false;
    // The category the scan was in when it was stopped: its roots read Ok
    // and its finished items are kept, but the rest of it was never seen.
    // Absent when the scan ran to its end or stopped between categories.
    std::optional<CategoryId> stopped_in;

    // The state of one category, from its roots and items, and whether the
    // scan stopped inside it.
    CategoryState category_state(CategoryId category) const;
    // Every Selectable item, ascending by id.
    ItemIdSet selectable_ids() const;
    // The Selectable items whose default flag is set, ascending by id.
    ItemIdSet default_selection() const;
    // The item named by `id`, or null when the id is beyond the list or the
    // item at that position carries another id.
    const ScanItem* find(ItemId id) const;

    bool operator==(const ScanReport&) const = default;
};

// Serialised snake_case names, also of the shared codes a report carries.
std::string_view file_kind_name(FileKind k);         // "file", "dir", "symlink", "other"
std::string_view root_state_name(RootState::Kind k); // "ok", ..., "denied", ..., "error"
std::string_view home_kind_name(HomeKind k);         // "live", "fixture"
std::string_view fda_status_name(FdaStatus s);
std::string_view block_reason_name(BlockReason::Kind k);
std::string_view item_state_name(ItemState::Kind k);
std::string_view category_state_name(CategoryState s);

// Debug forms: variant names, payloads in parentheses, texts quoted.
std::string debug_text(ItemId id);                // ItemId(4)
std::string debug_text(const BlockReason& r);     // Denied, RunningApp("label")
std::string debug_text(const ItemState& s);       // Selectable, Blocked(RunningApp("label"))
// A text in double quotes with backslash escapes for the backslash, the
// double quote and control characters; other bytes are kept as they are.
std::string debug_quote(std::string_view text);

namespace report {

// Saturating arithmetic for byte sizes and entry counts.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    return (a != 0 && b > UINT64_MAX / a) ? UINT64_MAX : a * b;
}

// The next report id from the process-wide counter: 1 for the first call,
// then 2, 3, ... (one atomic step per call, safe from any thread).
std::uint64_t next_report_id();

// Size and free space of the volume holding the open descriptor; absent
// when the file-system query fails.
std::optional<VolumeSpace> volume_of(int fd);

}  // namespace report
}  // namespace engine
