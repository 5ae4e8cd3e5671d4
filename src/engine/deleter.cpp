#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "engine/catalog.hpp"
#include "engine/deleter.hpp"
#include "engine/guard.hpp"
#include "engine/remove.hpp"
#include "engine/scan.hpp"

namespace engine::clean {

namespace {

using report::sat_add;

using Fd = sys::UniqueFd;

// The caller's callback, lent out for exactly one event at a time. An event
// raised while the callback runs (the callback causing another event of the
// same run) is refused and dropped.
class EventCell {
public:
    explicit EventCell(const CleanEvents& events) : events_(events) {}
    void send(CleanEvent::Data data) {
        if (!events_ || borrowed_) return;
        borrowed_ = true;
        struct Release {
            bool& flag;
            ~Release() { flag = false; }
        } release{borrowed_};
        events_(CleanEvent{std::move(data)});
    }

private:
    const CleanEvents& events_;
    bool borrowed_ = false;
};

bool same_object(const FileStat& st, const FileIdent& ident) {
    return st.dev == ident.dev && st.ino == ident.ino && st.kind == ident.kind;
}

bool is_dir_with(const FileStat& st, std::uint64_t dev, std::uint64_t ino) {
    return st.kind == FileKind::Dir && st.dev == dev && st.ino == ino;
}

// Whether the authority's origin may delete on a home of this kind, by the
// rule that resolve applies: an authority, however it came to be, never
// deletes where its origin may not.
bool origin_may_delete_here(const Home& home, const Authority& authority) {
    const auto mode = Authority::decide(home.kind(), authority.origin(), /*dry_run_requested=*/false,
                                        /*forced=*/false);
    return mode && *mode == CleanMode::Delete;
}

// Whether the home is still the one the authority and the plan were made
// for, and the authority holds on it.
bool home_unchanged(const Home& home, const CleanPlan& plan, const Authority& authority) {
    if (authority.home_dev() != home.dev() || authority.home_ino() != home.ino()) return false;
    if (authority.deletes() && !origin_may_delete_here(home, authority)) return false;
    const uid_t euid = ::geteuid();
    if (euid == 0 || euid != home.uid()) return false;
    auto by_path = sys::lstat_abs(home.path());
    if (!by_path || !is_dir_with(*by_path, authority.home_dev(), authority.home_ino())) return false;
    auto by_fd = sys::stat_fd(home.fd());
    if (!by_fd || !is_dir_with(*by_fd, authority.home_dev(), authority.home_ino())) return false;
    return plan.home_dev == authority.home_dev() && plan.home_ino == authority.home_ino();
}

std::uint64_t elapsed_ms_since(std::chrono::steady_clock::time_point start) {
    auto d = std::chrono::steady_clock::now() - start;
    if (d.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

ItemStatus failed_with(int err) { return ItemStatus::failed(FailReason::from_errno(err)); }

// Whether the root and the item's own flags allow removing the item, and the
// errno that explains it when they do not.
struct Obstacles {
    bool root_in_way = false;
    int root_reason = EPERM;
    bool own_in_way = false;

    bool any() const { return root_in_way || own_in_way; }
};

Obstacles obstacles_of(int root, const FileStat& item, std::uint32_t home_uid) {
    Obstacles o;
    if (auto st = sys::stat_fd(root)) {
        if (st->flags & scan::PARENT_MASK) {
            o.root_in_way = true;
            o.root_reason = EPERM;
        } else if (st->uid != home_uid || !(st->mode & S_IWUSR)) {
            o.root_in_way = true;
            o.root_reason = EACCES;
        }
    }
    o.own_in_way = (item.flags & scan::OWN_REMOVAL_MASK) != 0;
    return o;
}

// Everything one entry's prediction or removal needs.
struct Entry {
    const Home& home;
    const PlanEntry& plan;
    int root;
    int item_dir;         // directory items only
    const FileStat& seen;  // the record verify_item returned
    scan::LinkMap& links;
    const std::atomic<bool>& cancel;
    EventCell& events;
    bool link_counts_fall;  // sys::link_counts_fall of the home
};

// What one plan entry came to: its outcome for the report, and whether the
// run was stopped inside it.
struct EntryOutcome {
    ItemOutcome outcome;
    bool cancelled = false;  // the run was stopped inside this entry
};

void predict(const Entry& e, EntryOutcome& r) {
    ItemOutcome& out = r.outcome;
    const Obstacles ob = obstacles_of(e.root, e.seen, e.home.uid());

    if (e.seen.kind == FileKind::File) {
        if (!ob.any()) {
            out.status = ItemStatus::removed();
            out.removed_entries = 1;
            out.removed_alloc_bytes = scan::freed_bytes(scan::count_link(e.links, e.seen));
        } else {
            out.status = failed_with(ob.root_reason);
            out.remaining_entries = 1;
        }
        return;
    }

    const ItemId item = e.plan.item;
    scan::WalkProgress progress = [&](std::uint64_t entries, std::uint64_t alloc) {
        e.events.send(CleanEvent::Progress{item, entries, alloc});
    };
    scan::WalkTotals m = scan::measure_dir(e.item_dir, e.seen, e.home.ref(), 0, e.links, e.cancel, progress);
    out.removed_alloc_bytes = m.alloc > m.stuck_alloc ? m.alloc - m.stuck_alloc : 0;

    if (m.stuck_entries == 0 && !m.partial && !ob.any()) {
        out.status = ItemStatus::removed();
        out.removed_entries = sat_add(m.entries, 1);
        return;
    }
    out.removed_entries = m.entries > m.stuck_entries ? m.entries - m.stuck_entries : 0;
    // A subdirectory that cannot be opened is both unreadable and stuck; it
    // stays once.
    out.remaining_entries = sat_add(sat_add(m.unreadable - m.unopened, m.stuck_entries), 1);
    const int reason = m.first_reason.value_or(ob.root_reason);
    if (m.cancelled) {
        // The run was stopped while this entry was measured; the report says
        // so even when this is the last entry.
        r.cancelled = true;
        out.status = m.entries > 0 ? ItemStatus::partially_removed() : ItemStatus::skipped(SkipReason::Kind::Cancelled);
        return;
    }
    if (m.entries <= m.stuck_entries && (m.first_reason || ob.any())) {
        out.status = reason == scan::DEPTH_ERRNO ? ItemStatus::failed(FailReason::of(FailReason::Kind::TooDeep))
                                                 : failed_with(reason);
        out.removed_alloc_bytes = 0;
        return;
    }
    out.status = ItemStatus::partially_removed();
}

// Settles a removal's status from what it did and left.
void settle(const Entry& e, RemoveTotals&& t, bool went, EntryOutcome& r) {
    ItemOutcome& out = r.outcome;
    out.removed_entries = t.removed_entries;
    out.removed_alloc_bytes = t.removed_alloc;
    out.more_errors = t.more_errors;
    if (t.aborted) r.cancelled = true;
    bool moved_case = false;

    if (went && t.removed_entries == 0) {
        out.status = ItemStatus::skipped(SkipReason::Kind::Gone);
    } else if (went) {
        out.status = ItemStatus::removed();
    } else if (t.removed_entries > 0) {
        out.status = ItemStatus::partially_removed();
    } else if (t.aborted) {
        out.status = ItemStatus::skipped(SkipReason::Kind::Cancelled);
    } else if (t.moved) {
        moved_case = true;
        auto now = verify_item(e.root, e.plan, e.home.ref());
        out.status = now ? ItemStatus::failed(FailReason::io(ESTALE)) : now.error();
    } else if (t.errors.empty()) {
        out.status = ItemStatus::failed(FailReason::io(0));
    } else if (t.errors.front().op == PathOp::Depth) {
        out.status = ItemStatus::failed(FailReason::of(FailReason::Kind::TooDeep));
    } else {
        out.status = failed_with(t.errors.front().err);
    }
    out.remaining_entries = moved_case ? 0 : sat_add(t.remaining_entries, went ? 0 : 1);
    out.errors = std::move(t.errors);
}

// An O_PATH descriptor of the entry itself (links not followed).
sys::Result<int> open_path_at(int dir, std::string_view name) {
    auto c = sys::component_cstring(name);
    if (!c) return std::unexpected(c.error());
    const int fd = ::openat(dir, c->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

void delete_file(const Entry& e, EntryOutcome& r) {
    const std::string_view name = e.plan.name;
    RemoveTotals t;
    bool went = false;
    auto skip = [&](SkipReason::Kind why) { r.outcome.status = ItemStatus::skipped(why); };
    // The file is held by an O_PATH descriptor across the unlink by name:
    // only when the held file then lost that very name did the unlink
    // remove it, and not something put under its name meanwhile. Where link
    // counts fall, its own count must have dropped as well: a link added
    // after the first look and a decoy renamed over the name leave the held
    // name removed, but not by this unlink.
    auto held = open_path_at(e.root, name);
    if (!held) {
        if (held.error() == ENOENT) return skip(SkipReason::Kind::Gone);
        push_error(t, e.plan.display_path, PathOp::Stat, held.error());
        return settle(e, std::move(t), false, r);
    }
    Fd file(*held);
    auto before = sys::stat_fd(file.get());
    if (!before) {
        push_error(t, e.plan.display_path, PathOp::Stat, before.error());
    } else if (!same_object(*before, e.plan.ident)) {
        return skip(SkipReason::Kind::IdentityChanged);
    } else if (auto rm = unlink_at(e.root, name, false); rm) {
        auto after = sys::stat_fd(file.get());
        if (!after) {
            push_error(t, e.plan.display_path, PathOp::Stat, after.error());
        } else if ((e.link_counts_fall && after->link_count >= before->link_count) ||
                   !name_removed(file.get(), *before, e.root, name)) {
            return skip(SkipReason::Kind::IdentityChanged);
        } else {
            went = true;
            t.removed_entries = 1;
            t.removed_alloc = scan::freed_bytes(scan::count_link(e.links, e.seen));
        }
    } else if (rm.error() == ENOENT) {
        return skip(SkipReason::Kind::Gone);
    } else {
        push_error(t, e.plan.display_path, PathOp::Unlink, rm.error());
    }
    settle(e, std::move(t), went, r);
}

void delete_dir(const Entry& e, EntryOutcome& r) {
    const std::string_view name = e.plan.name;
    const std::string& shown = e.plan.display_path;
    RemoveTotals t;
    bool went = false;

    auto root_st = sys::stat_fd(e.root);
    if (!root_st) {
        push_error(t, shown, PathOp::Stat, root_st.error());
        settle(e, std::move(t), false, r);
        return;
    }
    const ItemId item = e.plan.item;
    RemoveContext ctx{
        e.cancel,
        e.home.dev(),
        e.home.mnt_id(),
        [&](const FileStat& st) { return scan::freed_bytes(scan::count_link(e.links, st)); },
        [&](std::uint16_t depth) { e.events.send(CleanEvent::EnteringDir{depth, item}); },
        [&](std::uint64_t entries, std::uint64_t alloc) { e.events.send(CleanEvent::Progress{item, entries, alloc}); },
        e.link_counts_fall,
    };
    remove_tree(DirFrame{e.item_dir, root_st->dev, root_st->ino, nullptr, e.seen.dev, e.seen.ino}, shown, 0, ctx, t);

    if (t.remaining_entries == 0 && !t.aborted && !t.moved) {
        // The name is gone from the root: the directory either was removed or
        // was moved away. Still below its root under another name counts as
        // moved too: it is there, only no longer where the plan put it.
        auto gone_or_moved = [&] {
            if (directory_removed(e.item_dir, e.link_counts_fall)) {
                went = true;
            } else {
                push_moved(t, shown);
            }
        };
        auto again = sys::stat_at(e.root, name);
        if (!again) {
            if (again.error() == ENOENT) {
                gone_or_moved();
            } else {
                push_error(t, shown, PathOp::Stat, again.error());
            }
        } else if (same_object(*again, e.plan.ident)) {
            auto rm = unlink_at(e.root, name, true);
            if (rm) {
                // Removed by name: unless the directory held open is itself
                // removed, another one went in its place.
                if (directory_removed(e.item_dir, e.link_counts_fall)) {
                    ++t.removed_entries;
                    went = true;
                } else {
                    push_moved(t, shown);
                }
            } else if (rm.error() == ENOENT) {
                gone_or_moved();
            } else {
                push_error(t, shown, PathOp::Rmdir, rm.error());
            }
        } else {
            push_error(t, shown, PathOp::Verify, ESTALE);
        }
    }
    settle(e, std::move(t), went, r);
}

// The fixed surroundings of one run.
struct Run {
    const Home& home;
    const RunningApps& apps;
    const std::atomic<bool>& cancel;
    EventCell& events;
    scan::LinkMap& links;
    bool dry_run = true;
    bool home_ok = false;
    bool link_counts_fall = true;
};

// Checks one plan entry again from scratch and, when every check passes,
// predicts or carries out its removal. Every descriptor it opens is closed
// when it returns.
void run_entry(const Run& run, const PlanEntry& entry, EntryOutcome& r) {
    using K = SkipReason::Kind;
    ItemOutcome& out = r.outcome;
    if (!run.home_ok) {
        out.status = ItemStatus::skipped(K::HomeChanged);
        return;
    }
    if (run.cancel.load()) {
        out.status = ItemStatus::skipped(K::Cancelled);
        r.cancelled = true;
        return;
    }

    const CategorySpec& row = catalog::spec(entry.category);
    if (row.guide_command || entry.root_index >= row.roots.size() || !catalog::is_single_component(entry.name) ||
        !catalog::picks(row, entry.root_index, entry.name)) {
        out.status = ItemStatus::skipped(K::NotInCatalog);
        return;
    }
    const RootSpec& root_spec = row.roots[entry.root_index];
    std::string rel(root_spec.rel);
    rel.push_back('/');
    rel.append(entry.name);
    if (catalog::is_denied(rel)) {
        out.status = ItemStatus::skipped(K::DenyListed);
        return;
    }

    auto root = sys::open_root(run.home.ref(), root_spec.rel);
    if (!root) {
        out.status = ItemStatus::skipped(SkipReason::root_refused(root.error()));
        return;
    }
    Fd root_fd(*root);

    auto seen = verify_item(root_fd.get(), entry, run.home.ref());
    if (!seen) {
        out.status = seen.error();
        return;
    }

    // A fresh list for every entry: an application started during the run
    // still protects the items that follow.
    AppsSnapshot snapshot = AppsSnapshot::for_home(run.apps.snapshot(), run.home.kind());
    std::string abs = run.home.path();
    abs.push_back('/');
    abs.append(rel);
    GuardVerdict verdict = catalog::guard_verdict(row, entry.name, abs, snapshot);
    if (verdict.kind == GuardVerdict::Kind::Running) {
        out.status = ItemStatus::skipped(SkipReason::running_app(std::move(verdict.label)));
        return;
    }
    if (verdict.kind == GuardVerdict::Kind::Unknown) {
        out.status = ItemStatus::skipped(K::GuardUnknown);
        return;
    }

    Fd item_fd;
    if (seen->kind == FileKind::Dir) {
        auto opened = sys::open_dir_at(root_fd.get(), entry.name);
        if (!opened) {
            out.status = classify_failure(root_fd.get(), entry.name, opened.error());
            return;
        }
        item_fd.reset(*opened);
        auto st = sys::stat_fd(item_fd.get());
        if (!st) {
            out.status = failed_with(st.error());
            return;
        }
        if (!same_object(*st, entry.ident) || !sys::on_volume_of(*st, run.home.ref())) {
            out.status = ItemStatus::skipped(K::IdentityChanged);
            return;
        }
    }

    run.events.send(CleanEvent::ItemAccepted{entry.item});
    Entry e{run.home, entry, root_fd.get(), item_fd.get(), *seen, run.links, run.cancel, run.events,
            run.link_counts_fall};
    if (run.dry_run) {
        predict(e, r);
    } else if (seen->kind == FileKind::File) {
        delete_file(e, r);
    } else {
        delete_dir(e, r);
    }
}

}  // namespace

std::expected<FileStat, ItemStatus> verify_item(int root, const PlanEntry& entry, const HomeRef& home) {
    using K = SkipReason::Kind;
    auto st = sys::stat_at(root, entry.name);
    if (!st) {
        if (st.error() == ENOENT) return std::unexpected(ItemStatus::skipped(K::Gone));
        return std::unexpected(failed_with(st.error()));
    }
    if (st->kind == FileKind::Symlink) return std::unexpected(ItemStatus::skipped(K::BecameSymlink));
    if (st->kind != FileKind::File && st->kind != FileKind::Dir) return std::unexpected(ItemStatus::skipped(K::NotRegular));
    if (!same_object(*st, entry.ident)) return std::unexpected(ItemStatus::skipped(K::IdentityChanged));
    if (st->uid != home.uid) return std::unexpected(ItemStatus::skipped(K::OtherOwner));
    if (!sys::on_volume_of(*st, home)) return std::unexpected(ItemStatus::skipped(K::OtherVolume));
    if (st->flags & SF_DATALESS) return std::unexpected(ItemStatus::skipped(K::Dataless));
    return *st;
}

ItemStatus classify_failure(int root, std::string_view name, int err) {
    using K = SkipReason::Kind;
    auto st = sys::stat_at(root, name);
    if (!st) {
        if (st.error() == ENOENT) return ItemStatus::skipped(K::Gone);
        return failed_with(err);
    }
    if (st->kind == FileKind::Symlink) return ItemStatus::skipped(K::BecameSymlink);
    if (st->kind != FileKind::Dir) return ItemStatus::skipped(K::IdentityChanged);
    return failed_with(err);
}

CleanReport execute(const Home& home, const CleanPlan& plan, const Authority& authority, const RunningApps& apps,
                    const std::atomic<bool>& cancel, const CleanEvents& events) {
    const auto start = std::chrono::steady_clock::now();

    CleanReport report;
    report.scan_id = plan.scan_id;
    report.dry_run = !authority.deletes();
    report.volume_before = report::volume_of(home.fd());

    EventCell cell(events);
    scan::LinkMap links;  // one map for the whole run: a file linked from two items counts once
    const Run run{home, apps, cancel, cell, links, report.dry_run, home_unchanged(home, plan, authority),
                  sys::link_counts_fall(home.fd())};
    const auto total = static_cast<std::uint32_t>(plan.entries.size());

    for (std::uint32_t index = 0; index < total; ++index) {
        const PlanEntry& entry = plan.entries[index];
        cell.send(CleanEvent::ItemStarted{index, total, entry.item, entry.display_path});

        EntryOutcome r;
        r.outcome.item = entry.item;
        r.outcome.category = entry.category;
        r.outcome.display_path = entry.display_path;
        run_entry(run, entry, r);

        if (r.cancelled) report.cancelled = true;
        cell.send(CleanEvent::ItemDone{entry.item, r.outcome.removed_alloc_bytes, r.outcome.status});
        report.add_outcome(std::move(r.outcome));
    }

    report.shared_unfreed_bytes = scan::unmatched_alloc(links);
    report.volume_after = report::volume_of(home.fd());
    report.elapsed_ms = elapsed_ms_since(start);
    return report;
}

}  // namespace engine::clean
