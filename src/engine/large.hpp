// The large-file finder: the largest regular files under Downloads,
// Documents and Movies, so that the user can find them. Read-only and apart
// from the catalog; these folders are never cleaned.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sys.hpp"

namespace engine {

class Home;

namespace large {

// The folders searched, in this order, directly below the home.
inline constexpr std::string_view ROOT_NAMES[] = {"Downloads", "Documents", "Movies"};

// What the window's search uses.
inline constexpr std::uint64_t DEFAULT_MIN_ALLOC_BYTES = 100'000'000;
inline constexpr std::size_t DEFAULT_LIMIT = 200;

struct LargeScanOptions {
    // A file is listed only when its allocated bytes (blocks x 512,
    // saturating) are at least this much.
    std::uint64_t min_alloc_bytes = DEFAULT_MIN_ALLOC_BYTES;
    // At most this many files are kept; 0 keeps none.
    std::size_t limit = DEFAULT_LIMIT;
};

// One found file.
struct LargeFile {
    std::optional<std::int64_t> modified_unix;  // st_mtime; always present for a found file
    std::string display_path;                   // ~/Downloads/sub/file.dmg, sanitised
    std::string path;                           // absolute: the home's canonical path and the relative one
    std::uint64_t alloc_bytes = 0;
    std::uint64_t logical_bytes = 0;

    bool operator==(const LargeFile&) const = default;
};

// One searched folder as the search met it.
struct LargeRoot {
    std::string display_path;  // ~/Downloads
    RootState state;

    bool operator==(const LargeRoot&) const = default;
};

struct LargeScanReport {
    std::vector<LargeRoot> roots;  // the folders reached, in search order
    // Largest first: allocated bytes descending, then path ascending (compared
    // component by component), then logical bytes and modification time
    // descending.
    std::vector<LargeFile> files;
    std::uint64_t entries = 0;  // every entry whose stat succeeded, of any kind
    bool cancelled = false;

    bool operator==(const LargeScanReport&) const = default;
};

// Called with the running entry count every 4096 entries.
using LargeProgress = std::function<void(std::uint64_t entries)>;

// Searches the three folders of the home. Never follows links, stays on the
// home's volume, enters directories down to 64 levels below each folder and
// never fails: folders that cannot be opened are recorded with their state,
// everything unreadable below them is passed over. `cancel` is read before
// each folder and each entry; once set, the search stops and keeps what it
// found so far.
LargeScanReport scan_large_files(const Home& home, const LargeScanOptions& options, const std::atomic<bool>& cancel,
                                 const LargeProgress& progress);

// Home-relative paths compared component by component, each component as
// bytes: "a/b" sorts before "a.b". Negative, zero or positive.
int compare_paths(std::string_view a, std::string_view b);

}  // namespace large
}  // namespace engine
