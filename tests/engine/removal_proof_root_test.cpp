// The removal proofs on the file systems a home may lie on besides a disk:
// an overlay (containers, images), whose lower-layer files and directories
// keep their link counts after unlink and rmdir, and a tmpfs. Root mounts
// the home in a private mount namespace; the account deletes and checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/deleter.hpp"
#include "support/clean_home.hpp"
#include "support/sandbox.hpp"
#include "support/testutil.hpp"
#include "support/tree_snapshot.hpp"
#include "support/unlink_seam.hpp"

namespace {

using engine::CategoryId;
using engine::CleanMode;
using engine::CleanReport;
using engine::ItemOutcome;
using engine::ItemStatus;
using engine::PathError;
using engine::PathOp;
using testutil::Checks;
using testutil::NoApps;
using testutil::put;
using testutil::status_text;
using K = engine::SkipReason::Kind;

using testutil::inode_of;

enum class Volume { Overlay, Tmpfs };
const char* volume_name(Volume v) { return v == Volume::Overlay ? "overlay" : "tmpfs"; }

// A marked test home mounted as the volume: on an overlay `build` fills the
// lower layer, on a tmpfs the mounted home, and the tree is then given to
// the account; `mounted` (which gives away what it makes itself, since a
// change of owner would copy the whole lower layer up) then runs as root on
// the mounted home, and `check` as the account.
std::string on_volume(Volume volume, const testutil::Account& account, const std::function<void(const std::string&)>& build,
                      const std::function<void(const std::string&)>& mounted,
                      const std::function<void(Checks&, const std::string&)>& check) {
    testutil::TempDir dir{"vorlix-proof-root-"};
    const std::string home = dir / "home";
    const std::string lower = dir / "lower";
    testutil::make_dirs(home);
    auto fill = [&](const std::string& where) {
        put(where + "/.vorlix-fixture", testutil::FIXTURE_MARKER);
        build(where);
        testutil::give_tree(where, account);
    };
    if (volume == Volume::Overlay) {
        testutil::make_dirs(lower);
        testutil::make_dirs(dir / "upper");
        testutil::make_dirs(dir / "work");
        fill(lower);
        // The merged home takes its owner from the upper layer.
        testutil::give_tree(dir / "upper", account);
    }
    return testutil::in_private_mounts(
        [&] {
            if (volume == Volume::Overlay) {
                testutil::mount_overlay(lower, dir / "upper", dir / "work", home);
            } else {
                testutil::mount_tmpfs(home, "uid=" + std::to_string(account.uid) +
                                                ",gid=" + std::to_string(account.gid) + ",mode=0755");
                fill(home);
            }
            if (mounted) mounted(home);
        },
        [&](Checks& c) { check(c, home); });
}

CleanReport run(Checks& c, const std::string& home_path, const std::vector<std::string>& names, CleanMode mode) {
    auto home = engine::Home::fixture(home_path);
    if (!home) {
        c.fail("the test home does not open");
        return {};
    }
    std::vector<engine::PlanEntry> entries;
    for (const auto& name : names) {
        entries.push_back(testutil::plan_entry(home_path, CategoryId::XdgCache, 0, name,
                                               static_cast<std::uint32_t>(entries.size())));
    }
    NoApps apps;
    std::atomic<bool> never{false};
    auto report = engine::clean::execute(*home, testutil::plan_of(*home, entries), testutil::authority_for(*home, mode),
                                         apps, never, {});
    if (report.outcomes.size() != names.size()) c.fail("one outcome per entry expected");
    return report;
}

bool same_outcome(const ItemOutcome& a, const ItemOutcome& b) {
    return a.status == b.status && a.removed_entries == b.removed_entries &&
           a.removed_alloc_bytes == b.removed_alloc_bytes && a.remaining_entries == b.remaining_entries &&
           a.errors == b.errors && a.more_errors == b.more_errors;
}

// No attacker: lower-layer files and directories (on an overlay) and a
// file made after the mount (in the upper layer) all go, as predicted.
TEST(RemovalProofAsRoot, EveryEntryIsRemovedAsPredictedOnOverlayAndTmpfs) {
    SKIP_UNLESS_ROOT("mount the home");
    for (Volume volume : {Volume::Overlay, Volume::Tmpfs}) {
        SCOPED_TRACE(volume_name(volume));
        auto failures = on_volume(
            volume, *account,
            [](const std::string& h) {
                put(h + "/.cache/item/a/b/c/deep", std::string(5000, 'd'));
                put(h + "/.cache/item/a/f", "f");
                put(h + "/.cache/item/z", "z");
                testutil::make_dirs(h + "/.cache/item/empty");
                put(h + "/.cache/lone", std::string(3000, 'l'));
                testutil::make_dirs(h + "/.cache/bare");
            },
            [&](const std::string& h) {
                put(h + "/.cache/fresh", "made after the mount");
                if (::lchown((h + "/.cache/fresh").c_str(), account->uid, account->gid) != 0) {
                    throw std::runtime_error("chown fresh");
                }
            },
            [&](Checks& c, const std::string& h) {
                const std::vector<std::string> names{"item", "lone", "bare", "fresh"};
                const CleanReport dry = run(c, h, names, CleanMode::DryRun);
                const CleanReport real = run(c, h, names, CleanMode::Delete);
                if (dry.outcomes.size() != names.size() || real.outcomes.size() != names.size()) return;
                for (std::size_t i = 0; i < names.size(); ++i) {
                    const auto& o = real.outcomes[i];
                    c.expect(o.status == ItemStatus::removed(), names[i] + ": " + status_text(o.status));
                    c.expect(o.remaining_entries == 0 && o.errors.empty(), names[i] + " left something");
                    c.expect(same_outcome(dry.outcomes[i], o),
                             names[i] + ": predicted " + status_text(dry.outcomes[i].status) + " with " +
                                 std::to_string(dry.outcomes[i].removed_entries) + " entries and " +
                                 std::to_string(dry.outcomes[i].removed_alloc_bytes) + " bytes, did " +
                                 status_text(o.status) + " with " + std::to_string(o.removed_entries) + " and " +
                                 std::to_string(o.removed_alloc_bytes));
                }
                c.expect(real.outcomes[0].removed_entries == 8, "the item's seven entries and itself");
                const auto left = testutil::snapshot_tree(h + "/.cache");
                c.expect(left.size() == 1, "the cache still holds " + std::to_string(left.size() - 1) + " entries");
            });
        EXPECT_EQ(failures, "");
    }
}

// The attacks at the exact removal, where on an overlay no link count can
// tell: only the held object itself shows whether it went.
TEST(RemovalProofAsRoot, NamesExchangedAtTheRemovalAreSeenOnOverlayAndTmpfs) {
    SKIP_UNLESS_ROOT("mount the home");
    struct Attack {
        const char* what;
        const char* item;      // the planned entry
        const char* at;        // the name whose removal is attacked
        bool remove_dir;       // and whether it is a directory's
        const char* attacked;  // the attacked object, below ~/.cache
        const char* decoy;     // exchanged with it, below ~/.cache
        ItemStatus want;
        std::vector<PathError> errors;
    };
    const Attack attacks[] = {
        {"a file item exchanged with a decoy before its unlink", "fx", "fx", false, "fx", "fx-decoy",
         ItemStatus::skipped(K::IdentityChanged), {}},
        {"an item directory exchanged with a decoy before its rmdir", "dx", "dx", true, "dx", "dx-decoy",
         ItemStatus::partially_removed(), {PathError{"~/.cache/dx", ESTALE, PathOp::Moved}}},
        {"a subdirectory exchanged with a decoy before its rmdir", "sx", "sub", true, "sx/sub", "sx-decoy",
         ItemStatus::partially_removed(), {PathError{"~/.cache/sx/sub", ESTALE, PathOp::Moved}}},
    };
    for (Volume volume : {Volume::Overlay, Volume::Tmpfs}) {
        SCOPED_TRACE(volume_name(volume));
        auto failures = on_volume(
            volume, *account,
            [](const std::string& h) {
                put(h + "/.cache/fx", "planned");
                put(h + "/.cache/fx-decoy", "decoy");
                put(h + "/.cache/dx/f", "planned");
                testutil::make_dirs(h + "/.cache/dx-decoy");
                put(h + "/.cache/sx/sub/f", "planned");
                testutil::make_dirs(h + "/.cache/sx-decoy");
            },
            {},
            [&](Checks& c, const std::string& h) {
                for (const auto& attack : attacks) {
                    const std::string what = attack.what;
                    const std::string attacked = h + "/.cache/" + attack.attacked;
                    const std::string decoy = h + "/.cache/" + attack.decoy;
                    const ino_t planned = inode_of(attacked);
                    bool exchanged = false;
                    CleanReport report;
                    {
                        testutil::AroundUnlink seam([&](int, const std::string& name, bool dir) {
                            if (exchanged || name != attack.at || dir != attack.remove_dir) return;
                            exchanged = ::renameat2(AT_FDCWD, attacked.c_str(), AT_FDCWD, decoy.c_str(),
                                                    RENAME_EXCHANGE) == 0;
                        });
                        report = run(c, h, {attack.item}, CleanMode::Delete);
                    }
                    if (!exchanged) {
                        c.fail(what + ": the exchange failed");
                        continue;
                    }
                    if (report.outcomes.size() != 1) continue;
                    const auto& o = report.outcomes[0];
                    c.expect(o.status == attack.want, what + ": " + status_text(o.status));
                    c.expect(o.errors == attack.errors, what + ": other failed paths");
                    c.expect(planned != 0 && inode_of(decoy) == planned, what + ": the planned object is not at the decoy's name");
                }
            });
        EXPECT_EQ(failures, "");
    }
}

// Without /proc/self/fd a file's lost name cannot be seen: the file item is not
// reported removed (though it went), while directories, proven by the held
// directory itself, still are.
TEST(RemovalProofAsRoot, WithoutItsDescriptorLinksAFileItemIsNotProvenButADirectoryIs) {
    SKIP_UNLESS_ROOT("mount the home");
    testutil::TempDir dir{"vorlix-proof-noproc-"};
    const std::string home = dir / "home";
    put(home + "/.vorlix-fixture", testutil::FIXTURE_MARKER);
    put(home + "/.cache/lone", "planned");
    put(home + "/.cache/item/sub/f", "planned");
    testutil::give_tree(home, *account);
    auto check = [&](Checks& c) {
        const CleanReport r = run(c, home, {"lone", "item"}, CleanMode::Delete);
        if (r.outcomes.size() != 2) return;
        c.expect(r.outcomes[0].status == ItemStatus::skipped(K::IdentityChanged),
                 "lone: " + status_text(r.outcomes[0].status));
        c.expect(r.outcomes[1].status == ItemStatus::removed(), "item: " + status_text(r.outcomes[1].status));
        c.expect(inode_of(home + "/.cache/item") == 0, "the item is still there");
    };
    // An empty file system over this process's descriptor links, in the
    // namespace only (the home still needs the rest of /proc to open).
    auto failures = testutil::in_private_mounts(
        [] { testutil::mount_tmpfs("/proc/" + std::to_string(::getpid()) + "/fd"); }, check);
    EXPECT_EQ(failures, "");
}

}  // namespace
