// The scanner: walks the catalog under one home and measures every item,
// and the directory measurement with its hard-link accounting that the
// deleter's dry run shares. Read-only: it opens, lists and stats, nothing
// else.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "engine/catalog.hpp"
#include "engine/home.hpp"
#include "engine/report.hpp"
#include "engine/sys.hpp"
#include "engine/running_apps.hpp"

namespace engine {

// A progress record of a running scan, handed to the caller's callback by
// value. Only the fields of its kind are meaningful; the others stay 0.
struct ScanEvent {
    enum class Kind : std::uint8_t {
        CategoryStarted = 0,  // category, index (0..22), total (23)
        Walking = 1,          // category, entries, alloc_bytes (the category's finished items included)
        CategoryDone = 2,     // category, items, alloc_bytes (sum over its items)
    };
    Kind kind = Kind::CategoryStarted;
    CategoryId category = CategoryId::UserCaches;
    std::uint32_t index = 0;
    std::uint32_t total = 0;
    std::uint64_t entries = 0;
    std::uint64_t alloc_bytes = 0;
    std::uint32_t items = 0;

    static ScanEvent category_started(CategoryId c, std::uint32_t index, std::uint32_t total) {
        return ScanEvent{.kind = Kind::CategoryStarted, .category = c, .index = index, .total = total};
    }
    static ScanEvent walking(CategoryId c, std::uint64_t entries, std::uint64_t alloc_bytes) {
        return ScanEvent{.kind = Kind::Walking, .category = c, .entries = entries, .alloc_bytes = alloc_bytes};
    }
    static ScanEvent category_done(CategoryId c, std::uint32_t items, std::uint64_t alloc_bytes) {
        return ScanEvent{.kind = Kind::CategoryDone, .category = c, .alloc_bytes = alloc_bytes, .items = items};
    }
    bool operator==(const ScanEvent&) const = default;
};

// Receives each event on the scanning thread; may be empty.
using ScanProgress = std::function<void(ScanEvent)>;

namespace scan {

// st_flags a directory carries that keep its entries from being removed.
inline constexpr std::uint32_t PARENT_MASK = UF_IMMUTABLE | UF_APPEND | SF_IMMUTABLE | SF_APPEND | SF_RESTRICTED;
// st_flags an entry carries that keep it from being removed itself: the
// same, and SF_NOUNLINK, which guards the entry but not what it holds.
inline constexpr std::uint32_t OWN_REMOVAL_MASK = PARENT_MASK | SF_NOUNLINK;
static_assert(PARENT_MASK == 0xe0006);
static_assert(OWN_REMOVAL_MASK == 0x1e0006);
// Directories down to this many levels below the measured one are listed.
inline constexpr std::uint16_t MAX_DEPTH = 64;
// Progress is reported each time a running entry count reaches a multiple
// of this: the walk's own count, or the scanner's count over a category.
inline constexpr std::uint64_t PROGRESS_EVERY = 4096;
// A power of two, so that the check on every entry is a mask and a compare.
static_assert((PROGRESS_EVERY & (PROGRESS_EVERY - 1)) == 0);
// The errno a directory beyond the depth limit is left with, by the walk
// and by the removal alike.
inline constexpr int DEPTH_ERRNO = ENAMETOOLONG;

// One file with several links, as far as the measurement has met it.
struct LinkCount {
    std::uint64_t seen = 0;   // links met so far
    std::uint64_t nlink = 0;  // the full st_nlink at the first meeting
    std::uint64_t alloc = 0;  // allocated bytes at the first meeting
    bool stuck = false;       // a link met so far cannot be removed
    bool operator==(const LinkCount&) const = default;
};

struct LinkKey {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const LinkKey&) const = default;
};

struct LinkKeyHash {
    std::size_t operator()(const LinkKey& k) const noexcept {
        std::uint64_t h = k.ino * 0x9e3779b97f4a7c15ULL ^ (k.dev + 0x632be59bd9b4e019ULL + (k.ino << 6) + (k.ino >> 2));
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The files met with links still unseen, by (dev, ino). The scanner makes a
// fresh map per item; the deleter keeps one for a whole run.
using LinkMap = std::unordered_map<LinkKey, LinkCount, LinkKeyHash>;

// A file's bytes, counted at its last link, and whether any of its links
// met (this one or an earlier one) cannot be removed: then the bytes stay
// on disk whichever link is met last.
struct Counted {
    std::uint64_t alloc = 0;
    bool stuck = false;
    bool operator==(const Counted&) const = default;
};

// Whether a regular file's bytes are to be counted now, and how many: each
// file counts once, when its last link in the measured area is met. An
// empty result means "not yet". `stuck` says that this link cannot be
// removed.
std::optional<Counted> count_link(LinkMap& map, const FileStat& st, bool stuck = false);

// The bytes a counted file frees: none while links are unseen or when one
// of them stays.
inline std::uint64_t freed_bytes(const std::optional<Counted>& counted) {
    return counted && !counted->stuck ? counted->alloc : 0;
}

// The allocated bytes of the files whose links were not all met (the
// item's shared bytes), saturating.
std::uint64_t unmatched_alloc(const LinkMap& map);

// Called with the walk's running entries and allocated bytes; may be empty.
using WalkProgress = std::function<void(std::uint64_t entries, std::uint64_t alloc)>;

// What one measurement found. Byte sums saturate.
struct WalkTotals {
    std::optional<int> first_reason;  // errno of the first stuck entry, refused listing or failed stat
    std::uint64_t alloc = 0;          // counted allocated bytes
    std::uint64_t logical = 0;        // counted st_size bytes
    std::uint64_t entries = 0;        // entries whose stat succeeded
    std::uint64_t unreadable = 0;     // refused listings, failed stats, subdirectories that cannot be opened
    std::uint64_t unopened = 0;       // of those, subdirectories that cannot be opened (also stuck)
    std::uint64_t locked_dirs = 0;    // directories met without owner write permission
    std::uint64_t stuck_entries = 0;  // entries the owner could not remove, or a removal would leave
    std::uint64_t stuck_alloc = 0;    // counted bytes of stuck regular files
    bool partial = false;             // something was not measured
    bool cancelled = false;           // the cancel flag stopped the walk
    bool operator==(const WalkTotals&) const = default;
};

// The fixed surroundings of one measurement.
struct WalkContext {
    LinkMap& links;
    const std::atomic<bool>& cancel;  // read before every entry
    const WalkProgress& progress;
    std::uint64_t dev = 0;     // the volume the walk stays on: device ...
    std::uint64_t mnt_id = 0;  // ... and mount
    std::uint32_t owner_uid = 0;
    // The walk reports when its entry count modulo PROGRESS_EVERY equals
    // this; the entries counted before the walk, toward the same marks, are
    // thereby taken into account without an addition per entry.
    std::uint64_t progress_phase = 0;
};

// Measures the open directory `dir` into `totals`. `depth` is 0 for the item
// directory; `parent_stuck` says the entries of `dir` cannot be removed
// because of `dir` itself, for the reason `stuck_errno`. True when a stuck
// entry was found below `dir`.
bool walk(WalkTotals& totals, const WalkContext& ctx, int dir, std::uint16_t depth, bool parent_stuck,
          int stuck_errno);

// Measures one item directory, open as `dir`, whose own record is
// `item_stat`; the walk stays on the home's volume and judges ownership
// against the home's owner (both from `home`). `progress` is called each
// time `counted_before` plus the walk's entries reaches a multiple of
// PROGRESS_EVERY, with the walk's own entries and bytes.
WalkTotals measure_dir(int dir, const FileStat& item_stat, const HomeRef& home, std::uint16_t depth, LinkMap& links,
                       const std::atomic<bool>& cancel, const WalkProgress& progress,
                       std::uint64_t counted_before = 0);

// Opens the subdirectory `name` of `dir` only if it is still the directory
// `st` describes (same device, inode and mount); otherwise ESTALE.
sys::Result<int> open_subdir_verified(int dir, std::string_view name, const FileStat& st);

// Full Disk Access as far as ~/.Trash shows it: Granted when it opens and
// lists, Missing when that fails with EPERM, Unknown otherwise.
FdaStatus probe_fda(const Home& home);

// Scans the whole catalog under `home`. Never fails: every problem is
// recorded in the report. `cancel` may be set from another thread; the scan
// then stops at the next category, item or entry and reports what it had.
ScanReport scan(const Home& home, const RunningApps& running_apps, const std::atomic<bool>& cancel,
                const ScanProgress& progress);

}  // namespace scan
}  // namespace engine
