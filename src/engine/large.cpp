/*
 * Finds the largest regular files under each folder of ROOT_NAMES and keeps only the top `limit`
 * of them in a bounded min-heap. scan_large_files opens and lists each folder, records its state
 * in the report, and hands the names to Search::walk. walk stats each entry, descends into
 * directories through enter and offers files to consider, which keeps or drops them against the
 * smallest kept candidate. After the walk, scan_large_files reads `entries` and `cancelled` and
 * then calls take_sorted once, since that moves the heap out.
 */
#include "engine/large.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "engine/format.hpp"
#include "engine/home.hpp"

namespace engine::large {

namespace {

// Directories are entered down to this many levels below a searched folder.
constexpr unsigned MAX_DEPTH = 64;
// The progress callback fires when the running count is a multiple of this, so at 4096, 8192 and
// so on; a scan with fewer entries never reports.
constexpr std::uint64_t PROGRESS_EVERY = 4096;

// The path is relative to the home and starts with the folder name; the absolute path is built
// only for the candidates that survive.
struct Candidate {
    std::string path;  // home-relative
    std::uint64_t alloc_bytes = 0;
    std::uint64_t logical_bytes = 0;
    std::int64_t modified = 0;
};

// The candidates' order: smaller allocation first; on a tie the path that
// sorts later counts as smaller, so that the earlier one survives at the
// heap's boundary; then logical size and time ascending.
bool candidate_less(const Candidate& a, const Candidate& b) {
    if (a.alloc_bytes != b.alloc_bytes) return a.alloc_bytes < b.alloc_bytes;
    // c > 0 means a's path sorts later, so a counts as smaller; with equal allocations "Movies/b"
    // is below "Movies/a", sits nearer the heap's top and is evicted first.
    if (int c = compare_paths(a.path, b.path); c != 0) return c > 0;
    if (a.logical_bytes != b.logical_bytes) return a.logical_bytes < b.logical_bytes;
    return a.modified < b.modified;
}

// A min-heap: the smallest candidate on top.
bool heap_order(const Candidate& a, const Candidate& b) { return candidate_less(b, a); }

// Holds references to the options, the cancel flag and the progress callback, so those must
// outlive the Search; scan_large_files passes its own parameters.
class Search {
public:
    Search(const Home& home, const LargeScanOptions& options, const std::atomic<bool>& cancel,
           const LargeProgress& progress)
        : home_(home.ref()), options_(options), cancel_(cancel), progress_(progress) {}

    // Walks one open directory whose names are already listed.
    void walk(int dirfd, const std::vector<std::string>& names, const std::string& prefix, unsigned depth) {
        for (const std::string& name : names) {
            // Setting `cancelled` lets every enclosing walk stop as well, through the check after
            // enter, and lets scan_large_files skip the remaining folders.
            if (cancel_.load(std::memory_order_relaxed)) {
                cancelled = true;
                return;
            }
            auto st = sys::stat_at(dirfd, name);
            // An entry whose stat fails is neither counted nor examined.
            if (!st) continue;
            ++entries;
            if (entries % PROGRESS_EVERY == 0 && progress_) progress_(entries);

            if (st->kind == FileKind::Dir) {
                enter(dirfd, name, *st, prefix, depth);
                if (cancelled) return;
            } else if (st->kind == FileKind::File) {
                consider(*st, prefix, name);
            }
            // Links and other kinds are never followed or listed.
        }
    }

    // Lists and walks an open directory; one that cannot be listed is passed over.
    void walk(int dirfd, const std::string& prefix, unsigned depth) {
        auto names = sys::list_names(dirfd);
        if (names) walk(dirfd, *names, prefix, depth);
    }

    std::vector<Candidate> take_sorted() {
        // Because heap_order reverses candidate_less, sort_heap leaves the vector descending by
        // candidate_less, the order the report documents.
        std::sort_heap(heap_.begin(), heap_.end(), heap_order);  // largest first
        return std::move(heap_);
    }

    std::uint64_t entries = 0;
    bool cancelled = false;

private:
    void enter(int dirfd, const std::string& name, const FileStat& st, const std::string& prefix, unsigned depth) {
        // Depth is 0 for a folder's own entries, so a directory met at depth 63 is walked at depth
        // 64, where subdirectories are no longer entered.
        if (!sys::on_volume_of(st, home_) || depth >= MAX_DEPTH || (st.flags & SF_DATALESS)) return;
        auto opened = sys::open_dir_at(dirfd, name);
        if (!opened) return;
        sys::UniqueFd sub(*opened);
        // The directory that opened must be the one just examined.
        auto now = sys::stat_fd(sub.get());
        // If the name was swapped for another directory between the stat and the open, the dev,
        // ino or mount id differ and the subtree is skipped.
        if (!now || now->kind != FileKind::Dir || now->dev != st.dev || now->ino != st.ino ||
            now->mnt_id != st.mnt_id) {
            return;
        }
        walk(sub.get(), join(prefix, name), depth + 1);
    }

    void consider(const FileStat& st, const std::string& prefix, const std::string& name) {
        if (!sys::on_volume_of(st, home_)) return;
        const std::uint64_t alloc = st.alloc_bytes();
        // A limit of 0 keeps nothing, which also keeps heap_.front() from being read on an empty
        // heap.
        if (alloc < options_.min_alloc_bytes || options_.limit == 0) return;
        if (heap_.size() < options_.limit) {
            heap_.push_back(Candidate{join(prefix, name), alloc, st.size, st.mtime});
            std::push_heap(heap_.begin(), heap_.end(), heap_order);
            return;
        }
        // Full: the newcomer replaces the smallest only when it is greater.
        // Compare before building the path text when the sizes decide.
        const Candidate& top = heap_.front();
        // A smaller allocation already loses to the top, so no path is built; an equal allocation
        // needs the full comparison below.
        if (alloc < top.alloc_bytes) return;
        Candidate c{join(prefix, name), alloc, st.size, st.mtime};
        // A newcomer equal to the top in every key is not kept.
        if (!candidate_less(top, c)) return;
        // pop_heap moves the smallest to the back, the newcomer overwrites it, and push_heap
        // restores the heap order.
        std::pop_heap(heap_.begin(), heap_.end(), heap_order);
        heap_.back() = std::move(c);
        std::push_heap(heap_.begin(), heap_.end(), heap_order);
    }

    static std::string join(const std::string& prefix, std::string_view name) {
        std::string out;
        out.reserve(prefix.size() + 1 + name.size());
        out.append(prefix).push_back('/');
        out.append(name);
        return out;
    }

    HomeRef home_;
    const LargeScanOptions& options_;
    const std::atomic<bool>& cancel_;
    const LargeProgress& progress_;
    std::vector<Candidate> heap_;
};

// Permission errors become Denied; every other errno is kept as a plain Error.
RootState unlistable(int e) {
    if (e == EACCES || e == EPERM) return RootState{RootState::Kind::Denied, e};
    return RootState{RootState::Kind::Error, e};
}

}  // namespace

// Comparing whole components first makes "a/b" sort before "a.b": "a" is a prefix of "a.b",
// although a byte compare would put '/' after '.'.
int compare_paths(std::string_view a, std::string_view b) {
    for (;;) {
        const std::size_t sa = a.find('/');
        const std::size_t sb = b.find('/');
        const std::string_view ca = a.substr(0, sa);
        const std::string_view cb = b.substr(0, sb);
        // char_traits<char> compares as unsigned char: plain byte order.
        if (int c = ca.compare(cb); c != 0) return c < 0 ? -1 : 1;
        const bool more_a = sa != std::string_view::npos;
        const bool more_b = sb != std::string_view::npos;
        // When one path runs out of components, the longer one sorts later: "a" against "a/b"
        // gives -1.
        if (!more_a || !more_b) return more_a == more_b ? 0 : (more_a ? 1 : -1);
        a.remove_prefix(sa + 1);
        b.remove_prefix(sb + 1);
    }
}

LargeScanReport scan_large_files(const Home& home, const LargeScanOptions& options, const std::atomic<bool>& cancel,
                                 const LargeProgress& progress) {
    LargeScanReport report;
    Search search(home, options, cancel, progress);
    const HomeRef ref = home.ref();

    for (std::string_view root : ROOT_NAMES) {
        // Cancellation is also checked before each folder, so report.roots lists only the folders
        // reached.
        if (search.cancelled || cancel.load(std::memory_order_relaxed)) {
            search.cancelled = true;
            break;
        }
        std::string display = format::display_rel(root);
        auto opened = sys::open_root(ref, root);
        if (!opened) {
            report.roots.push_back(LargeRoot{std::move(display), opened.error()});
            continue;
        }
        sys::UniqueFd dir(*opened);
        auto names = sys::list_names(dir.get());
        if (!names) {
            report.roots.push_back(LargeRoot{std::move(display), unlistable(names.error())});
            continue;
        }
        report.roots.push_back(LargeRoot{std::move(display), RootState::ok()});
        // The folder name is the prefix, so candidate paths read like "Downloads/sub/file".
        search.walk(dir.get(), *names, std::string(root), 0);
    }

    report.entries = search.entries;
    report.cancelled = search.cancelled;
    for (Candidate& c : search.take_sorted()) {
        LargeFile f;
        f.modified_unix = c.modified;
        f.display_path = format::display_rel(c.path);
        f.path = home.path() + "/" + c.path;
        f.alloc_bytes = c.alloc_bytes;
        f.logical_bytes = c.logical_bytes;
        report.files.push_back(std::move(f));
    }
    return report;
}

}  // namespace engine::large
