// The proofs behind every removal by name: a same-account process exchanges,
// links or renames names at the exact unlinkat of a file item, of an item
// directory or of a subdirectory (through the unlink seam), and the deleter
// must report removed only what it removed itself. The planned object must
// survive wherever the attacker put it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/deleter.hpp"
#include "support/clean_home.hpp"
#include "support/testutil.hpp"
#include "support/unlink_seam.hpp"

namespace {

using engine::CategoryId;
using engine::CleanMode;
using engine::ItemOutcome;
using engine::ItemStatus;
using engine::PathError;
using engine::PathOp;
using testutil::AroundUnlink;
using testutil::CleanHome;
using testutil::NoApps;
using testutil::put;
using K = engine::SkipReason::Kind;

using testutil::inode_of;
using testutil::exists;

// The attacker's steps; each throws when the file system refuses one, so
// that a test never passes on an attack that did not happen.
void must(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("the attacker could not " + what);
}
void exchange(const std::string& a, const std::string& b) {
    must(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0, "exchange " + a);
}
void move(const std::string& from, const std::string& to) {
    must(::rename(from.c_str(), to.c_str()) == 0, "rename " + from);
}
void link_to(const std::string& existing, const std::string& extra) {
    must(::link(existing.c_str(), extra.c_str()) == 0, "link " + existing);
}
void unlink_path(const std::string& path) { must(::unlink(path.c_str()) == 0, "unlink " + path); }

ItemOutcome delete_one(CleanHome& home, const std::string& name) {
    NoApps apps;
    std::atomic<bool> never{false};
    auto plan = testutil::plan_of(home, {testutil::plan_entry(home, CategoryId::XdgCache, 0, name, 0)});
    auto report = engine::clean::execute(home.home(), plan, testutil::authority_for(home, CleanMode::Delete), apps,
                                         never, {});
    if (report.outcomes.size() != 1) throw std::runtime_error("one outcome expected");
    return report.outcomes[0];
}

// Hooks that act once, at the removal of one name.
AroundUnlink::Hook at_name(const std::string& wanted, bool remove_dir, std::function<void()> act) {
    return [wanted, remove_dir, act, done = false](int, const std::string& name, bool dir) mutable {
        if (done || name != wanted || dir != remove_dir) return;
        done = true;
        act();
    };
}

// ---------------------------------------------------------------------------
// A file item: `~/.cache/lone`, with a decoy beside it

struct FileAttack {
    const char* what;
    std::function<void(const CleanHome&)> prepare;  // before the run, so before the first look
    std::function<void(const CleanHome&)> before;   // right before the unlink
    std::function<void(const CleanHome&)> after;    // right after it
    const char* survivor;                           // where the planned file is found afterwards
};

TEST(RemovalProof, FileItemIsRemovedOnlyWhenItsOwnNameWent) {
    const FileAttack attacks[] = {
        {"a decoy exchanged into its name before the unlink", {},
         [](const CleanHome& h) { exchange(h / ".cache/lone", h / ".cache/decoy"); }, {}, ".cache/decoy"},
        // The link count falls by the extra link; only the held file's own
        // name tells that the unlink took the decoy.
        {"a second link before the first look, a decoy exchanged in, the link removed after",
         [](const CleanHome& h) { link_to(h / ".cache/lone", h / ".cache/extra"); },
         [](const CleanHome& h) { exchange(h / ".cache/lone", h / ".cache/decoy"); },
         [](const CleanHome& h) { unlink_path(h / ".cache/extra"); }, ".cache/decoy"},
        // Its path then reads as a removed file's would.
        {"renamed to its name with \" (deleted)\" after it, a decoy put in its name",
         [](const CleanHome& h) { link_to(h / ".cache/lone", h / ".cache/extra"); },
         [](const CleanHome& h) {
             move(h / ".cache/lone", h / ".cache/lone (deleted)");
             move(h / ".cache/decoy", h / ".cache/lone");
         },
         [](const CleanHome& h) { unlink_path(h / ".cache/extra"); }, ".cache/lone (deleted)"},
        // The same, with the catalog root moved aside and a new one made at
        // its path: the root held open no longer holds the suffixed name.
        {"moved to that name in a directory put in the root's place, a decoy left in its name",
         [](const CleanHome& h) { link_to(h / ".cache/lone", h / "extra"); },
         [](const CleanHome& h) {
             move(h / ".cache", h / ".cache-old");
             testutil::make_dirs(h / ".cache");
             move(h / ".cache-old/lone", h / ".cache/lone (deleted)");
             move(h / ".cache-old/decoy", h / ".cache-old/lone");
         },
         [](const CleanHome& h) { unlink_path(h / "extra"); }, ".cache/lone (deleted)"},
        // The held name is really gone, but by the attacker's rename; the
        // unlink took the decoy, and the file lives on by the new link.
        {"a second link after the first look, a decoy renamed over its name", {},
         [](const CleanHome& h) {
             link_to(h / ".cache/lone", h / ".cache/extra");
             move(h / ".cache/decoy", h / ".cache/lone");
         },
         {}, ".cache/extra"},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.what);
        CleanHome home;
        put(home / ".cache/lone", "planned");
        put(home / ".cache/decoy", "decoy");
        const ino_t planned = inode_of(home / ".cache/lone");
        if (attack.prepare) attack.prepare(home);
        auto act = [&](const std::function<void(const CleanHome&)>& step) {
            return step ? at_name("lone", false, [&] { step(home); }) : AroundUnlink::Hook{};
        };
        ItemOutcome o;
        {
            AroundUnlink seam(act(attack.before), act(attack.after));
            o = delete_one(home, "lone");
        }
        EXPECT_EQ(o.status, ItemStatus::skipped(K::IdentityChanged));
        EXPECT_EQ(o.removed_entries, 0u);
        EXPECT_EQ(o.removed_alloc_bytes, 0u);
        EXPECT_EQ(inode_of(home / attack.survivor), planned);
        EXPECT_EQ(testutil::read_file(home / attack.survivor), "planned");
    }
}

TEST(RemovalProof, FileItemUnattackedIsRemoved) {
    CleanHome home;
    put(home / ".cache/lone", "planned");
    int calls = 0;
    ItemOutcome o;
    {
        AroundUnlink seam([&](int, const std::string&, bool) { ++calls; });
        o = delete_one(home, "lone");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(o.status, ItemStatus::removed());
    EXPECT_EQ(o.removed_entries, 1u);
    EXPECT_FALSE(exists(home / ".cache/lone"));
}

// A name that cannot take the suffix (the longest a name may be) is proven
// all the same.
TEST(RemovalProof, FileItemOfTheLongestNameIsRemoved) {
    CleanHome home;
    const std::string name(255, 'n');
    put(home / (".cache/" + name), "planned");
    EXPECT_EQ(delete_one(home, name).status, ItemStatus::removed());
    EXPECT_FALSE(exists(home / (".cache/" + name)));
}

// ---------------------------------------------------------------------------
// A directory item `~/.cache/item` holding `sub/f` and `z`, with an empty
// decoy directory beside it

struct DirAttack {
    const char* what;
    const char* name;  // the directory whose rmdir is attacked
    const char* path;  // and where it is before the run
    std::function<void(const CleanHome&)> before;
    ItemStatus want;
    std::uint64_t removed;
    std::uint64_t remaining;
    std::vector<PathError> errors;
    const char* survivor;  // where the attacked directory is found afterwards, or null
};

TEST(RemovalProof, DirectoryIsRemovedOnlyWhenItselfWent) {
    const DirAttack attacks[] = {
        {"the item directory exchanged with the decoy before its rmdir", "item", ".cache/item",
         [](const CleanHome& h) { exchange(h / ".cache/item", h / ".cache/decoy"); }, ItemStatus::partially_removed(),
         3, 1, {PathError{"~/.cache/item", ESTALE, PathOp::Moved}}, ".cache/decoy"},
        // The remover stops at the move: z stays, and so does the item.
        {"a subdirectory exchanged with the decoy before its rmdir", "sub", ".cache/item/sub",
         [](const CleanHome& h) { exchange(h / ".cache/item/sub", h / ".cache/decoy"); },
         ItemStatus::partially_removed(), 1, 3, {PathError{"~/.cache/item/sub", ESTALE, PathOp::Moved}},
         ".cache/decoy"},
        // Removed by someone else: gone, not moved, and not counted.
        {"a subdirectory removed by another process before its rmdir", "sub", ".cache/item/sub",
         [](const CleanHome& h) { must(::rmdir((h / ".cache/item/sub").c_str()) == 0, "rmdir sub"); },
         ItemStatus::removed(), 3, 0, {}, nullptr},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.what);
        CleanHome home;
        put(home / ".cache/item/sub/f", "f");
        put(home / ".cache/item/z", "z");
        testutil::make_dirs(home / ".cache/decoy");
        const ino_t attacked = inode_of(home / attack.path);
        ItemOutcome o;
        {
            AroundUnlink seam(at_name(attack.name, true, [&] { attack.before(home); }));
            o = delete_one(home, "item");
        }
        EXPECT_EQ(o.status, attack.want);
        EXPECT_EQ(o.removed_entries, attack.removed);
        EXPECT_EQ(o.remaining_entries, attack.remaining);
        EXPECT_EQ(o.errors, attack.errors);
        if (attack.survivor) {
            EXPECT_EQ(inode_of(home / attack.survivor), attacked);
        } else {
            EXPECT_FALSE(exists(home / ".cache/item"));
        }
    }
}

}  // namespace
