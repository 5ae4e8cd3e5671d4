#include "engine/remove.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "engine/format.hpp"
#include "engine/report.hpp"
#include "engine/scan.hpp"

// Defined only by test executables; see the seam described in remove.hpp.
extern "C" void vorlix_test_around_unlink(int dir, const char* name, bool remove_dir, bool done) __attribute__((weak));

namespace engine::clean {

namespace {

// The ancestor check runs at the first name, after every descent, and at
// least every this many names.
constexpr std::size_t CHECK_EVERY = 64;
constexpr std::uint64_t PROGRESS_EVERY = 4096;

using report::sat_add;

using Fd = sys::UniqueFd;

// The identity of "..", links not followed.
sys::Result<FileStat> stat_parent(int dir) {
    struct statx st {};
    if (::statx(dir, "..", AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &st) != 0) {
        return std::unexpected(errno);
    }
    return sys::from_statx(st);
}

std::string child_path(std::string_view parent, std::string_view name) {
    std::string out;
    std::string shown = format::display_name(name);
    out.reserve(parent.size() + 1 + shown.size());
    out.append(parent);
    out.push_back('/');
    out.append(shown);
    return out;
}

// Every frame from this one up to the item directory must still hang below
// the directory it was found in. A ".." that is gone is accepted: that
// directory was removed, which the next step notices by itself.
bool ancestors_in_place(const DirFrame& frame) {
    for (const DirFrame* f = &frame; f; f = f->up) {
        auto st = stat_parent(f->fd);
        if (!st) {
            if (st.error() == ENOENT) continue;
            return false;
        }
        if (st->dev != f->parent_dev || st->ino != f->parent_ino) return false;
    }
    return true;
}

void note_removed(const RemoveContext& ctx, RemoveTotals& t) {
    ++t.removed_entries;
    if (t.removed_entries % PROGRESS_EVERY == 0 && ctx.progress) ctx.progress(t.removed_entries, t.removed_alloc);
}

bool on_home_volume(const FileStat& st, const RemoveContext& ctx) {
    return st.dev == ctx.home_dev && st.mnt_id == ctx.home_mnt_id;
}

// Opens a subdirectory and proves it is the directory just stat-ed, on the
// home's volume. ESTALE when it is not.
sys::Result<int> open_verified(int dir, sys::ListedName name, const FileStat& seen, const RemoveContext& ctx) {
    auto fd = sys::open_dir_at(dir, name);
    if (!fd) return fd;
    auto st = sys::stat_fd(*fd);
    if (!st) {
        ::close(*fd);
        return std::unexpected(st.error());
    }
    if (st->kind != FileKind::Dir || !on_home_volume(*st, ctx) || st->ino != seen.ino || st->dev != seen.dev) {
        ::close(*fd);
        return std::unexpected(ESTALE);
    }
    return *fd;
}

// Removes the emptied subdirectory `name` of `dir`, held open as `sub` and
// seen as `seen`. POSIX removes only by name, and another process may swap
// names between any check and the rmdir, so the name is checked once more
// just before, and the directory held open must itself be removed just
// after: only then did the planned directory go. A name that no longer
// leads to it means moved, unless the directory was removed by someone
// else (then nothing is counted).
void remove_emptied(int dir, sys::ListedName name, int sub, const FileStat& seen, std::string_view entry,
                    const RemoveContext& ctx, RemoveTotals& t) {
    auto stays_moved = [&] {
        ++t.remaining_entries;
        push_moved(t, entry);
    };
    auto name_gone = [&] {
        if (!directory_removed(sub, ctx.link_counts_fall)) stays_moved();
    };
    auto now = sys::stat_at(dir, name);
    if (!now) {
        if (now.error() == ENOENT) return name_gone();
        ++t.remaining_entries;
        push_error(t, entry, PathOp::Stat, now.error());
        return;
    }
    if (now->kind != FileKind::Dir || now->dev != seen.dev || now->ino != seen.ino) return name_gone();
    auto rm = unlink_at(dir, name, true);
    if (!rm) {
        if (rm.error() == ENOENT) return name_gone();
        ++t.remaining_entries;
        push_error(t, entry, PathOp::Rmdir, rm.error());
        return;
    }
    // Another directory went in its place; the planned one is elsewhere.
    if (!directory_removed(sub, ctx.link_counts_fall)) return stays_moved();
    note_removed(ctx, t);
}

}  // namespace

void push_error(RemoveTotals& totals, std::string_view display_path, PathOp op, int err) {
    if (totals.errors.size() < MAX_PATH_ERRORS) {
        totals.errors.push_back(PathError{std::string(display_path), err, op});
    } else {
        ++totals.more_errors;
    }
}

void push_moved(RemoveTotals& totals, std::string_view display_path) {
    push_error(totals, display_path, PathOp::Moved, ESTALE);
    totals.moved = true;
}

namespace {

sys::Result<void> unlink_c(int dir, const char* name, bool remove_dir) {
    if (vorlix_test_around_unlink) vorlix_test_around_unlink(dir, name, remove_dir, false);
    const int rc = ::unlinkat(dir, name, remove_dir ? AT_REMOVEDIR : 0);
    const int err = errno;
    if (vorlix_test_around_unlink) vorlix_test_around_unlink(dir, name, remove_dir, true);
    if (rc != 0) return std::unexpected(err);
    return {};
}

constexpr std::string_view DELETED_SUFFIX = " (deleted)";

}  // namespace

sys::Result<void> unlink_at(int dir, std::string_view name, bool remove_dir) {
    auto c = sys::component_cstring(name);
    if (!c) return std::unexpected(c.error());
    return unlink_c(dir, c->c_str(), remove_dir);
}

sys::Result<void> unlink_at(int dir, sys::ListedName name, bool remove_dir) {
    if (!sys::is_component(name.bytes())) return std::unexpected(EINVAL);
    return unlink_c(dir, name.c_str(), remove_dir);
}

bool parent_is(int dir, std::uint64_t dev, std::uint64_t ino) {
    auto st = stat_parent(dir);
    if (!st) return st.error() == ENOENT;
    return st->dev == dev && st->ino == ino;
}

bool has_no_links(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

bool directory_removed(int dir, bool link_counts_fall) {
    // Room for one record of the longest name: a live directory lists.
    alignas(8) char records[512];
    if (::syscall(SYS_getdents64, dir, records, sizeof records) >= 0 || errno != ENOENT) return false;
    return !link_counts_fall || has_no_links(dir);
}

bool name_removed(int held, const FileStat& before, int dir, std::string_view name) {
    std::string suffixed(name);
    suffixed.append(DELETED_SUFFIX);
    auto held_path = sys::fd_path(held);
    if (!held_path) return false;
    auto expected = sys::fd_path(dir);
    if (!expected) return false;
    if (expected->empty() || expected->back() != '/') expected->push_back('/');
    expected->append(suffixed);
    if (*held_path != *expected) return false;
    // The same text names a live file of the suffixed name: the directory
    // must not hold the file so.
    auto live = sys::stat_at(dir, suffixed);
    if (live) return live->dev != before.dev || live->ino != before.ino;
    return live.error() == ENOENT || live.error() == ENAMETOOLONG;
}

namespace {

// An entry that stays, with the failed path that says why.
void leave(RemoveTotals& t, std::string_view path, PathOp op, int err) {
    ++t.remaining_entries;
    push_error(t, path, op, err);
}

// One level's removal: the directory being emptied and the chain check it
// owes before its next removal.
struct LevelRemoval {
    const DirFrame& frame;
    std::string_view display_path;
    std::size_t count;  // the names listed at this level
    RemoveTotals& t;
    bool checked = false;
    bool due = true;  // a check is owed before the next removal at this level

    // Makes the owed check; false (with the names from `i` on counted as
    // remaining) when a frame of the chain was moved.
    bool chain_in_place(std::size_t i) {
        if (!due) return true;
        due = false;
        checked = true;
        if (ancestors_in_place(frame)) return true;
        push_moved(t, display_path);
        t.remaining_entries = sat_add(t.remaining_entries, count - i);
        return false;
    }
};

bool empty_dir(const DirFrame& frame, std::string_view display_path, std::uint16_t depth, std::size_t level,
               sys::LevelListings& listings, const RemoveContext& ctx, RemoveTotals& t);

// Empties the listed subdirectory `name` (opened by the listing's stat or
// here, and proven to be the directory just stat-ed) and removes it when
// nothing stayed in it; false when the chain was found moved and this
// level stops.
bool remove_subdir(LevelRemoval& lv, std::size_t i, sys::ListedName name, const FileStat& st, Fd& opened,
                   std::uint16_t depth, std::size_t level, sys::LevelListings& listings, const RemoveContext& ctx) {
    RemoveTotals& t = lv.t;
    std::string entry = child_path(lv.display_path, name);
    if (depth >= MAX_REMOVE_DEPTH) {
        leave(t, entry, PathOp::Depth, scan::DEPTH_ERRNO);
        return true;
    }
    if (opened.get() < 0) {
        auto sub = open_verified(lv.frame.fd, name, st, ctx);
        if (!sub) {
            const int e = sub.error();
            if (e != ENOENT) leave(t, entry, e == ESTALE ? PathOp::Verify : PathOp::Open, e);
            return true;
        }
        opened.reset(*sub);
    }
    const int sub = opened.get();
    const std::uint64_t before = t.remaining_entries;
    // Its own identity was verified as it opened.
    const DirFrame child{sub, lv.frame.dev, lv.frame.ino, &lv.frame, st.dev, st.ino};
    if (empty_dir(child, entry, static_cast<std::uint16_t>(depth + 1), level + 1, listings, ctx, t)) {
        lv.due = false;
        lv.checked = true;
    }
    if (t.remaining_entries == before && !t.aborted && !t.moved) {
        if (!lv.chain_in_place(i)) return false;
        remove_emptied(lv.frame.fd, name, sub, st, entry, ctx, t);
    } else {
        ++t.remaining_entries;
    }
    lv.due = true;
    return true;
}

// Unlinks a listed entry that is not a directory, its chain checked by the
// caller; a regular file's bytes count as freed.
void unlink_entry(LevelRemoval& lv, sys::ListedName name, const FileStat& st, const RemoveContext& ctx) {
    RemoveTotals& t = lv.t;
    auto rm = unlink_at(lv.frame.fd, name, false);
    if (!rm) {
        if (rm.error() != ENOENT) leave(t, child_path(lv.display_path, name), PathOp::Unlink, rm.error());
        return;
    }
    if (st.kind == FileKind::File && ctx.count_file) t.removed_alloc = sat_add(t.removed_alloc, ctx.count_file(st));
    note_removed(ctx, t);
}

// Empties the frame's directory; true when it checked the chain of frames
// (which covers every frame above it too) at least once.
//
// The chain is checked before the first removal in a directory, before the
// first removal after each descent, and before the first removal at or
// after every 64th name. A check owed when the next removal is inside a
// subdirectory is left to that subdirectory, whose own first check, made
// before anything in it goes, covers this frame as well; nothing is
// removed between the two points, so no move goes unseen for longer.
bool empty_dir(const DirFrame& frame, std::string_view display_path, std::uint16_t depth, std::size_t level,
               sys::LevelListings& listings, const RemoveContext& ctx, RemoveTotals& t) {
    sys::NameList& names = listings.at(level);
    // The item directory is the caller's descriptor and is listed from its
    // start; every deeper one was opened just now and is at its start.
    auto read = level == 0 ? sys::read_names(frame.fd, names) : sys::read_new_names(frame.fd, names);
    if (!read) {
        if (read.error() != ENOENT) leave(t, display_path, PathOp::Read, read.error());
        return false;
    }
    if (ctx.entering_dir) ctx.entering_dir(depth);

    LevelRemoval lv{.frame = frame, .display_path = display_path, .count = names.size(), .t = t};
    for (std::size_t i = 0; i < lv.count; ++i) {
        const sys::ListedName name = names[i];

        if (ctx.cancel.load(std::memory_order_relaxed)) t.aborted = true;
        if (t.aborted || t.moved) {
            t.remaining_entries = sat_add(t.remaining_entries, lv.count - i);
            return lv.checked;
        }
        if (i % CHECK_EVERY == 0) lv.due = true;

        // A subdirectory the listing names is opened first and judged by its
        // descriptor: the record checked below is the directory's own.
        Fd opened;
        auto st = sys::stat_listed(frame.fd, name, depth < MAX_REMOVE_DEPTH, opened);
        if (!st) {
            if (st.error() != ENOENT) leave(t, child_path(display_path, name), PathOp::Stat, st.error());
            continue;
        }
        if (!on_home_volume(*st, ctx)) {
            leave(t, child_path(display_path, name), PathOp::Volume, EXDEV);
            continue;
        }
        if (st->flags & SF_DATALESS) {
            leave(t, child_path(display_path, name), PathOp::Dataless, ENOTSUP);
            continue;
        }

        if (st->kind == FileKind::Dir) {
            if (!remove_subdir(lv, i, name, *st, opened, depth, level, listings, ctx)) return lv.checked;
            continue;
        }
        if (!lv.chain_in_place(i)) return lv.checked;
        unlink_entry(lv, name, *st, ctx);
    }
    return lv.checked;
}

}  // namespace

void remove_tree(const DirFrame& frame, std::string_view display_path, std::uint16_t depth, const RemoveContext& ctx,
                 RemoveTotals& t) {
    sys::LevelListings listings;
    empty_dir(frame, display_path, depth, 0, listings, ctx, t);
}

}  // namespace engine::clean
