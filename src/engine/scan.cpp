#include "engine/scan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "engine/format.hpp"
#include "engine/guard.hpp"

// Defined only by test executables (tests/support/fda.cpp): a nonzero result
// is taken as the errno with which ~/.Trash failed to open, so that the
// refused state of the access probe, which no Linux error stands for, can be
// tested. Nothing in the product defines it, so there the reference is null.
extern "C" int vorlix_test_trash_errno() __attribute__((weak));

namespace engine::scan {

namespace {

using report::sat_add;

using Fd = sys::UniqueFd;

bool owner_writable(const FileStat& st) { return (st.mode & S_IWUSR) != 0; }

bool dataless(const FileStat& st) { return (st.flags & SF_DATALESS) != 0; }

bool on_volume(const FileStat& st, const WalkContext& ctx) { return st.dev == ctx.dev && st.mnt_id == ctx.mnt_id; }

bool denial(int e) { return e == EACCES || e == EPERM; }

// The errno with which a removal leaves an entry without trying: another
// volume, or not downloaded; 0 for an entry it would try.
int untried_errno(const FileStat& st, const WalkContext& ctx) {
    if (!on_volume(st, ctx)) return EXDEV;
    if (dataless(st)) return ENOTSUP;
    return 0;
}

// Whether the entries of a directory cannot be removed because of the
// directory itself, and why.
struct ChildrenStuck {
    bool stuck = false;
    int reason = 0;
};

ChildrenStuck children_stuck(const FileStat& dir, std::uint32_t owner_uid) {
    if (dir.flags & PARENT_MASK) return {true, EPERM};
    if (!owner_writable(dir) || dir.uid != owner_uid) return {true, EACCES};
    return {};
}

}  // namespace

std::optional<Counted> count_link(LinkMap& map, const FileStat& st, bool stuck) {
    const LinkKey key{st.dev, st.ino};
    if (auto it = map.find(key); it != map.end()) {
        it->second.seen += 1;
        it->second.stuck = it->second.stuck || stuck;
        if (it->second.seen < it->second.nlink) return std::nullopt;
        const Counted counted{it->second.alloc, it->second.stuck};
        map.erase(it);
        return counted;
    }
    if (st.link_count >= 2) {
        map.emplace(key, LinkCount{.seen = 1, .nlink = st.link_count, .alloc = st.alloc_bytes(), .stuck = stuck});
        return std::nullopt;
    }
    return Counted{st.alloc_bytes(), stuck};
}

std::uint64_t unmatched_alloc(const LinkMap& map) {
    std::uint64_t sum = 0;
    for (const auto& [key, count] : map) sum = sat_add(sum, count.alloc);
    return sum;
}

namespace {

// The verified opening for both kinds of name: a listed one is opened
// without a copy.
template <class Name>
sys::Result<int> open_verified(int dir, Name name, const FileStat& st) {
    auto fd = sys::open_dir_at(dir, name);
    if (!fd) return fd;
    auto now = sys::stat_fd(*fd);
    if (!now) {
        ::close(*fd);
        return std::unexpected(now.error());
    }
    if (now->kind != FileKind::Dir || now->dev != st.dev || now->ino != st.ino || now->mnt_id != st.mnt_id) {
        ::close(*fd);
        return std::unexpected(ESTALE);
    }
    return fd;
}

bool walk_level(WalkTotals& totals, const WalkContext& ctx, sys::LevelListings& listings, std::size_t level, int dir,
                std::uint16_t depth, bool parent_stuck, int stuck_errno);

}  // namespace

sys::Result<int> open_subdir_verified(int dir, std::string_view name, const FileStat& st) {
    return open_verified(dir, name, st);
}

bool walk(WalkTotals& totals, const WalkContext& ctx, int dir, std::uint16_t depth, bool parent_stuck,
          int stuck_errno) {
    sys::LevelListings listings;
    return walk_level(totals, ctx, listings, 0, dir, depth, parent_stuck, stuck_errno);
}

namespace {

void report_progress(const WalkTotals& totals, const WalkContext& ctx) {
    if (ctx.progress) ctx.progress(totals.entries, totals.alloc);
}

// One level's walk: the totals it adds to and whether an entry of this
// level stays, which makes the directory itself stay.
struct LevelWalk {
    WalkTotals& totals;
    const int reason;  // the errno of an entry stuck by its own state or its parent's
    bool found_stuck = false;

    // Counts the entry as stuck; `itself` when the entry's own state (not
    // something kept inside it) is the cause.
    void count_stuck(bool itself) {
        totals.stuck_entries += 1;
        found_stuck = true;
        if (itself && !totals.first_reason) totals.first_reason = reason;
    }
    // An entry a removal would leave without trying (another volume,
    // dataless, too deep, not to be opened): stuck for the errno the removal
    // would fail with, whatever its parent allows.
    void left(int why) {
        totals.partial = true;
        totals.stuck_entries += 1;
        found_stuck = true;
        if (!totals.first_reason) totals.first_reason = why;
    }
    // A listed name whose stat failed: not an entry, but it stays, and so
    // does this directory.
    void unexamined(int err) {
        totals.unreadable += 1;
        totals.partial = true;
        found_stuck = true;
        if (!totals.first_reason) totals.first_reason = err;
    }
};

// A directory that cannot be listed; whether it stays (what cannot be
// listed cannot be emptied, but one removed meanwhile is in nobody's way).
bool unlisted(WalkTotals& totals, int err) {
    totals.unreadable += 1;
    totals.partial = true;
    if (err != ENOENT && !totals.first_reason) totals.first_reason = err;
    return err != ENOENT;
}

// A symbolic link or a special file: nothing inside it to walk.
void walk_leaf(LevelWalk& walk, const FileStat& st, const WalkContext& ctx, bool stuck) {
    if (const int why = untried_errno(st, ctx)) {
        walk.left(why);
    } else if (stuck) {
        walk.count_stuck(true);
    }
}

// A regular file: its bytes counted at its last link.
void walk_file(LevelWalk& walk, const FileStat& st, const WalkContext& ctx, bool stuck) {
    if (dataless(st) || !on_volume(st, ctx)) {
        walk.left(untried_errno(st, ctx));
        return;
    }
    WalkTotals& totals = walk.totals;
    if (auto counted = count_link(ctx.links, st, stuck)) {
        totals.alloc = sat_add(totals.alloc, counted->alloc);
        totals.logical = sat_add(totals.logical, st.size);
        if (counted->stuck) totals.stuck_alloc = sat_add(totals.stuck_alloc, counted->alloc);
    }
    if (stuck) walk.count_stuck(true);
}

// A subdirectory: opened (unless the listing's stat opened it already) and
// walked one level deeper, when it is on the volume, downloaded and above
// the depth limit.
void walk_subdir(LevelWalk& walk, const WalkContext& ctx, sys::LevelListings& listings, std::size_t level, int dir,
                 sys::ListedName name, const FileStat& st, Fd& opened, std::uint16_t depth, bool stuck) {
    WalkTotals& totals = walk.totals;
    if (!owner_writable(st)) totals.locked_dirs += 1;
    if (!on_volume(st, ctx) || dataless(st) || depth >= MAX_DEPTH) {
        const int why = untried_errno(st, ctx);
        walk.left(why != 0 ? why : DEPTH_ERRNO);
        return;
    }
    if (opened.get() < 0) {
        auto sub = open_verified(dir, name, st);
        if (!sub) {
            if (sub.error() != ENFILE && sub.error() != EMFILE) {
                totals.unreadable += 1;
                totals.unopened += 1;
            }
            walk.left(sub.error());
            return;
        }
        opened.reset(*sub);
    }
    bool nested_stuck = false;
    {
        Fd guard(opened.release());
        const ChildrenStuck kids = children_stuck(st, ctx.owner_uid);
        nested_stuck = walk_level(totals, ctx, listings, level + 1, guard.get(), static_cast<std::uint16_t>(depth + 1),
                                  kids.stuck, kids.reason);
    }
    if (stuck || nested_stuck) walk.count_stuck(stuck);
}

bool walk_level(WalkTotals& totals, const WalkContext& ctx, sys::LevelListings& listings, std::size_t level, int dir,
                std::uint16_t depth, bool parent_stuck, int stuck_errno) {
    sys::NameList& names = listings.at(level);
    // The measured directory is the caller's descriptor and is listed from
    // its start; every deeper one was opened just now and is at its start.
    auto read = level == 0 ? sys::read_names(dir, names) : sys::read_new_names(dir, names);
    if (!read) return unlisted(totals, read.error());

    LevelWalk walk{.totals = totals, .reason = parent_stuck ? stuck_errno : EPERM};
    for (const sys::ListedName name : names) {
        if (ctx.cancel.load(std::memory_order_relaxed)) {
            totals.partial = true;
            totals.cancelled = true;
            return walk.found_stuck;
        }

        // A subdirectory the listing names is opened first and measured by
        // its descriptor: the record counted is the walked directory's own.
        Fd opened;
        auto st = sys::stat_listed(dir, name, depth < MAX_DEPTH, opened);
        if (!st) {
            if (st.error() != ENOENT) walk.unexamined(st.error());
            continue;
        }

        totals.entries += 1;
        // Checked at the entry that reaches the mark, so that each mark is
        // reported once: a directory reports before its own entries are
        // counted, anything else once its bytes are.
        const bool mark = (totals.entries & (PROGRESS_EVERY - 1)) == ctx.progress_phase;
        const bool stuck = parent_stuck || (st->flags & OWN_REMOVAL_MASK) != 0;

        switch (st->kind) {
            case FileKind::Symlink:
            case FileKind::Other: walk_leaf(walk, *st, ctx, stuck); break;
            case FileKind::Dir:
                if (mark) report_progress(totals, ctx);
                walk_subdir(walk, ctx, listings, level, dir, name, *st, opened, depth, stuck);
                break;
            case FileKind::File: walk_file(walk, *st, ctx, stuck); break;
        }

        if (mark && st->kind != FileKind::Dir) report_progress(totals, ctx);
        if (totals.cancelled) return walk.found_stuck;
    }
    return walk.found_stuck;
}

}  // namespace

WalkTotals measure_dir(int dir, const FileStat& item_stat, const HomeRef& home, std::uint16_t depth, LinkMap& links,
                       const std::atomic<bool>& cancel, const WalkProgress& progress,
                       std::uint64_t counted_before) {
    WalkTotals totals;
    const WalkContext ctx{.links = links,
                          .cancel = cancel,
                          .progress = progress,
                          .dev = home.dev,
                          .mnt_id = home.mnt_id,
                          .owner_uid = home.uid,
                          .progress_phase = (PROGRESS_EVERY - counted_before % PROGRESS_EVERY) % PROGRESS_EVERY};
    const ChildrenStuck kids = children_stuck(item_stat, home.uid);
    walk(totals, ctx, dir, depth, kids.stuck, kids.reason);
    return totals;
}

FdaStatus probe_fda(const Home& home) {
    auto classify = [](int e) { return e == EPERM ? FdaStatus::Missing : FdaStatus::Unknown; };
    if (vorlix_test_trash_errno) {
        if (int injected = vorlix_test_trash_errno(); injected != 0) return classify(injected);
    }
    auto fd = sys::open_dir_at(home.fd(), ".Trash");
    if (!fd) return classify(fd.error());
    Fd guard(*fd);
    auto names = sys::list_names(guard.get());
    if (!names) return classify(names.error());
    return FdaStatus::Granted;
}

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ms_since(Clock::time_point start) {
    const auto d = Clock::now() - start;
    if (d.count() < 0) return 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return static_cast<std::uint64_t>(ms);
}

// Everything one scan works with.
struct Scanner {
    const Home& home;
    const HomeRef ref;
    const AppsSnapshot snapshot;
    const std::atomic<bool>& cancel;
    const ScanProgress& progress;
    ScanReport& report;

    void send(const ScanEvent& e) const {
        if (progress) progress(e);
    }
    bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

// The running sums of one category's recorded items.
struct CategorySums {
    std::uint32_t items = 0;
    std::uint64_t entries = 0;
    std::uint64_t alloc = 0;
};

// The open root an item lies in.
struct RootCtx {
    const CategorySpec& spec;
    std::uint8_t root_index;
    std::string_view rel;
    int fd;
    std::optional<FileStat> stat;  // absent when fstat of the root failed
};

bool is_guide(const CategorySpec& spec) { return spec.guide_command.has_value(); }

bool default_pick_on(const CategorySpec& spec, std::string_view name) {
    switch (spec.default_pick) {
        case DefaultPick::On: return true;
        case DefaultPick::Off: return false;
        case DefaultPick::ReverseDnsOnly: return format::is_valid_utf8(name) && catalog::is_reverse_dns(name);
    }
    return false;
}

enum class Built { Item, Vanished, Cancelled };

// Why a cleaning category never takes the item: a kind it does not clean,
// another owner's, another volume's or not downloaded; empty when none
// holds.
std::optional<BlockReason::Kind> refused_kind(const FileStat& st, const HomeRef& ref, bool on_home_volume) {
    if (st.kind == FileKind::Symlink) return BlockReason::Kind::Symlink;
    if (st.kind == FileKind::Other) return BlockReason::Kind::NotRegular;
    if (st.uid != ref.uid) return BlockReason::Kind::OtherOwner;
    if (!on_home_volume) return BlockReason::Kind::OtherVolume;
    if (dataless(st)) return BlockReason::Kind::Dataless;
    return std::nullopt;
}

// Whether the item itself could not be removed: its own flags, or a root
// that forbids removing its entries (a root whose fstat failed does not).
bool itself_stuck(const FileStat& st, const RootCtx& root, const HomeRef& ref) {
    bool stuck = (st.flags & OWN_REMOVAL_MASK) != 0;
    if (root.stat) {
        stuck = stuck || (root.stat->flags & PARENT_MASK) != 0 || root.stat->uid != ref.uid ||
                !owner_writable(*root.stat);
    }
    return stuck;
}

enum class Measured { Readable, Unreadable, Cancelled };

// Measures a directory item by walking it, unless it is dataless or on
// another volume; whether it turned out unreadable, or the walk was
// cancelled.
Measured measure_dir_item(const Scanner& s, const RootCtx& root, const std::string& name, const FileStat& st,
                          bool on_home_volume, bool stuck_itself, const CategorySums& sums, LinkMap& links,
                          ScanItem& item) {
    item.locked_dirs = owner_writable(st) ? 0 : 1;
    if (dataless(st) || !on_home_volume) {
        item.partial = true;
        return Measured::Readable;
    }
    auto fd = open_subdir_verified(root.fd, name, st);
    if (!fd) {
        item.unreadable = 1;
        item.partial = true;
        return Measured::Unreadable;
    }
    Fd guard(*fd);
    const WalkProgress on_walk = [&s, &sums, category = root.spec.id](std::uint64_t entries, std::uint64_t alloc) {
        s.send(ScanEvent::walking(category, sat_add(entries, sums.entries), sat_add(alloc, sums.alloc)));
    };
    const WalkTotals w = measure_dir(guard.get(), st, s.ref, 0, links, s.cancel, on_walk, sums.entries);
    if (w.cancelled) return Measured::Cancelled;
    item.entries = sat_add(w.entries, 1);
    item.alloc_bytes = w.alloc;
    item.logical_bytes = w.logical;
    item.unreadable = w.unreadable;
    item.stuck_alloc_bytes = w.stuck_alloc;
    item.partial = w.partial;
    item.locked_dirs = sat_add(item.locked_dirs, w.locked_dirs);
    item.stuck_entries = w.stuck_entries + (stuck_itself ? 1 : 0);
    return w.entries == 0 && w.unreadable > 0 ? Measured::Unreadable : Measured::Readable;
}

// Measures a regular file item: its bytes at its last link, none when it is
// dataless or on another volume.
void measure_file_item(const FileStat& st, bool on_home_volume, bool stuck_itself, LinkMap& links, ScanItem& item) {
    if (!dataless(st) && on_home_volume) {
        if (auto counted = count_link(links, st)) {
            item.alloc_bytes = counted->alloc;
            item.logical_bytes = st.size;
        }
    } else {
        item.partial = true;
    }
    if (stuck_itself) {
        item.stuck_entries = 1;
        item.stuck_alloc_bytes = item.alloc_bytes;
    }
}

// The state of a measured item of a cleaning category: blocked by a running
// application, by a guard that cannot tell, or by an unreadable tree, else
// selectable with its default pick.
void settle_state(const Scanner& s, const RootCtx& root, const std::string& name, std::string_view rel,
                  bool unreadable, ScanItem& item) {
    std::string abs = s.home.path();
    abs += '/';
    abs += rel;
    GuardVerdict verdict = catalog::guard_verdict(root.spec, name, abs, s.snapshot);
    switch (verdict.kind) {
        case GuardVerdict::Kind::Running:
            item.state = ItemState::blocked(BlockReason::running_app(std::move(verdict.label)));
            break;
        case GuardVerdict::Kind::Unknown:
            item.state = ItemState::blocked(BlockReason::of(BlockReason::Kind::GuardUnknown));
            break;
        case GuardVerdict::Kind::Clear:
            if (unreadable) {
                item.state = ItemState::blocked(BlockReason::of(BlockReason::Kind::Denied));
            } else {
                item.state = ItemState::selectable();
                item.default_selected = default_pick_on(root.spec, name);
            }
            break;
    }
}

// Builds the item for `name` of an open root into `item`.
Built build_item(const Scanner& s, const RootCtx& root, const std::string& name, const CategorySums& sums,
                 ScanItem& item) {
    const bool guide = is_guide(root.spec);
    std::string rel(root.rel);
    rel += '/';
    rel += name;

    item.id = ItemId{static_cast<std::uint32_t>(s.report.items.size())};
    item.category = root.spec.id;
    item.root_index = root.root_index;
    item.name = name;

    auto st = sys::stat_at(root.fd, name);
    if (!st) {
        if (st.error() == ENOENT) return Built::Vanished;
        item.display_name = format::display_name(name);
        item.display_path = format::display_rel(rel);
        item.ident = FileIdent{0, 0, FileKind::Other};
        item.entries = 1;
        item.partial = true;
        item.state = guide ? ItemState::advice_only() : ItemState::blocked(BlockReason::of(BlockReason::Kind::Denied));
        return Built::Item;
    }

    item.display_name = format::display_name(name);
    item.display_path = format::display_rel(rel);
    item.ident = FileIdent{st->dev, st->ino, st->kind};
    item.modified_unix = st->mtime;
    item.entries = 1;

    const bool on_home_volume = sys::on_volume_of(*st, s.ref);

    // Kinds and places a cleaning category never takes.
    if (!guide) {
        if (const auto refused = refused_kind(*st, s.ref, on_home_volume)) {
            item.state = ItemState::blocked(BlockReason::of(*refused));
            return Built::Item;
        }
    }

    const bool stuck_itself = itself_stuck(*st, root, s.ref);
    LinkMap links;
    bool unreadable = false;
    if (st->kind == FileKind::Dir) {
        const Measured m = measure_dir_item(s, root, name, *st, on_home_volume, stuck_itself, sums, links, item);
        if (m == Measured::Cancelled) return Built::Cancelled;
        unreadable = m == Measured::Unreadable;
    } else if (st->kind == FileKind::File) {
        measure_file_item(*st, on_home_volume, stuck_itself, links, item);
    }
    item.shared_bytes = unmatched_alloc(links);

    if (guide) {
        item.state = ItemState::advice_only();
        return Built::Item;
    }
    settle_state(s, root, name, rel, unreadable, item);
    return Built::Item;
}

RootState listing_failure(int e) {
    return RootState{denial(e) ? RootState::Kind::Denied : RootState::Kind::Error, e};
}

// Scans one category; false when the scan was cancelled inside it.
bool scan_category(const Scanner& s, const CategorySpec& spec, std::uint32_t index) {
    s.send(ScanEvent::category_started(spec.id, index, static_cast<std::uint32_t>(CATEGORY_COUNT)));
    CategorySums sums;

    for (std::size_t r = 0; r < spec.roots.size(); ++r) {
        const RootSpec& root_spec = spec.roots[r];
        const auto root_index = static_cast<std::uint8_t>(r);
        RootResult result{.category = spec.id,
                          .root_index = root_index,
                          .display_path = format::display_rel(root_spec.rel),
                          .state = RootState::ok()};

        auto opened = sys::open_root(s.ref, root_spec.rel);
        if (!opened) {
            result.state = opened.error();
            s.report.roots.push_back(std::move(result));
            continue;
        }
        Fd root_fd(*opened);

        auto names = sys::list_names(root_fd.get());
        if (!names) {
            result.state = listing_failure(names.error());
            s.report.roots.push_back(std::move(result));
            continue;
        }
        s.report.roots.push_back(std::move(result));

        std::optional<FileStat> root_stat;
        if (auto rs = sys::stat_fd(root_fd.get())) root_stat = *rs;
        const RootCtx root{.spec = spec, .root_index = root_index, .rel = root_spec.rel, .fd = root_fd.get(),
                           .stat = root_stat};

        for (const std::string& name : *names) {
            if (!catalog::picks(spec, r, name)) continue;
            if (s.cancelled()) return false;
            ScanItem item;
            switch (build_item(s, root, name, sums, item)) {
                case Built::Vanished:
                    continue;
                case Built::Cancelled:
                    return false;
                case Built::Item:
                    break;
            }
            sums.items += 1;
            sums.entries = sat_add(sums.entries, item.entries);
            sums.alloc = sat_add(sums.alloc, item.alloc_bytes);
            s.report.items.push_back(std::move(item));
            // The item itself is the category's last entry counted for it
            // (the one entry of a file or a blocked item): its mark is
            // reported here, so that a category of many small items shows
            // progress as steadily as one big item does.
            if (sums.entries % PROGRESS_EVERY == 0) s.send(ScanEvent::walking(spec.id, sums.entries, sums.alloc));
        }
    }

    s.send(ScanEvent::category_done(spec.id, sums.items, sums.alloc));
    return true;
}

}  // namespace

ScanReport scan(const Home& home, const RunningApps& running_apps, const std::atomic<bool>& cancel,
                const ScanProgress& progress) {
    const auto start = Clock::now();
    AppsSnapshot snapshot = AppsSnapshot::for_home(running_apps.snapshot(), home.kind());

    ScanReport report;
    report.id = report::next_report_id();
    report.home_display = format::display_name(home.path());
    report.home_kind = home.kind();
    report.home_dev = home.dev();
    report.home_ino = home.ino();
    report.fda = probe_fda(home);
    report.volume = report::volume_of(home.fd());

    const Scanner s{.home = home,
                    .ref = home.ref(),
                    .snapshot = std::move(snapshot),
                    .cancel = cancel,
                    .progress = progress,
                    .report = report};

    for (std::uint32_t i = 0; i < CATEGORY_COUNT; ++i) {
        if (s.cancelled()) {
            report.cancelled = true;
            break;
        }
        if (!scan_category(s, catalog::spec(ALL_CATEGORIES[i]), i)) {
            report.cancelled = true;
            report.stopped_in = ALL_CATEGORIES[i];
            break;
        }
    }

    report.elapsed_ms = elapsed_ms_since(start);
    return report;
}

}  // namespace engine::scan
