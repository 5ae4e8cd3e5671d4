// The tree remover: empties one opened and verified item directory, depth
// first, through directory descriptors only. Links are unlinked, never
// entered; nothing on another volume, nothing dataless and nothing deeper
// than MAX_REMOVE_DEPTH levels is touched; every directory on the way is
// checked to still hang where it was found. The item directory itself is
// left for the deleter to remove.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clean_records.hpp"
#include "engine/sys.hpp"

namespace engine::clean {

// Directories down to this many levels below the item are emptied; the
// subdirectories of a directory at this depth are left.
inline constexpr std::uint16_t MAX_REMOVE_DEPTH = 64;

// What the removal of one item did. Shared by every level of the recursion.
struct RemoveTotals {
    std::vector<PathError> errors;  // at most MAX_PATH_ERRORS
    std::uint64_t removed_entries = 0;
    std::uint64_t removed_alloc = 0;  // counted allocated bytes of removed files, saturating
    std::uint64_t remaining_entries = 0;
    std::uint64_t more_errors = 0;  // failed paths beyond those kept
    bool aborted = false;           // the cancel flag was seen
    bool moved = false;             // a directory on the way was found moved
};

// One level of the removal: the open directory, the identity its ".."
// must have (for the item directory its catalog root, for a subdirectory
// the directory it was found in), and its own identity, as verified when
// it was opened (the parent its subdirectories' frames expect). Linked up
// to the item directory.
struct DirFrame {
    int fd = -1;
    std::uint64_t parent_dev = 0;
    std::uint64_t parent_ino = 0;
    const DirFrame* up = nullptr;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
};

// What stays fixed while one item is removed.
struct RemoveContext {
    const std::atomic<bool>& cancel;
    // The home's volume; nothing elsewhere is entered or removed.
    std::uint64_t home_dev = 0;
    std::uint64_t home_mnt_id = 0;
    // The allocated bytes a removed regular file frees, from the run's
    // hard-link map: 0 while other links of the file are still unseen.
    std::function<std::uint64_t(const FileStat&)> count_file;
    // Called with the depth each time a directory has been listed and its
    // entries are about to be worked on.
    std::function<void(std::uint16_t)> entering_dir;
    // Called with the removed entries and bytes so far whenever the removed
    // entries reach a multiple of 4096.
    std::function<void(std::uint64_t, std::uint64_t)> progress;
    // Whether the volume's link counts fall as names are removed
    // (sys::link_counts_fall), so that a removed directory must also show
    // none left.
    bool link_counts_fall = true;
};

// Records a failed path, or counts it once MAX_PATH_ERRORS are kept.
void push_error(RemoveTotals& totals, std::string_view display_path, PathOp op, int err);
// Records the path as moved (ESTALE) and sets `moved`.
void push_moved(RemoveTotals& totals, std::string_view display_path);

// Empties the frame's directory. `display_path` is its display text (the
// plan entry's display path for the item directory), `depth` 0 for the item
// directory. Everything it learns goes into `totals`.
void remove_tree(const DirFrame& frame, std::string_view display_path, std::uint16_t depth,
                 const RemoveContext& ctx, RemoveTotals& totals);

// unlinkat on a single component (EINVAL without a system call for an
// empty name, "." or "..", or one holding "/" or NUL).
//
// POSIX removes only by name, so every removal is proven afterwards on the
// object held open across it (directory_removed, name_removed). The proofs
// are tested by exchanging or linking names at the exact call, through a
// seam that exists only in test builds: unlink_at holds a weak reference to
//
//     extern "C" void vorlix_test_around_unlink(int dir, const char* name, bool remove_dir, bool done);
//
// which nothing in the product defines; a test executable that links
// tests/support/unlink_seam.cpp (testutil::AroundUnlink) is called right
// before (done false) and right after (done true) every unlinkat.
sys::Result<void> unlink_at(int dir, std::string_view name, bool remove_dir);
// The same for a listed name, which is removed without a copy.
sys::Result<void> unlink_at(int dir, sys::ListedName name, bool remove_dir);

// Whether the directory's ".." is the given directory, or is gone (ENOENT,
// the directory itself was removed).
bool parent_is(int dir, std::uint64_t dev, std::uint64_t ino);

// Whether the open file or directory has no links left.
bool has_no_links(int fd);

// Whether the open directory itself has been removed, by this process or
// another, and not only renamed. The kernel marks a removed directory dead,
// and listing a dead directory fails with ENOENT on every file system (an
// overlay's lower-layer directory keeps its link count, so the count alone
// cannot tell); where `link_counts_fall`, it must also have no links left.
bool directory_removed(int dir, bool link_counts_fall);

// Whether the open file `held`, which `before` describes, lost its name
// `name` in the open directory `dir`. The kernel shows a descriptor whose
// own name was removed as that name's old path followed by " (deleted)",
// on every file system; a file can also be given a name that ends so, so
// the path must be exactly the directory's own path, the name and that
// suffix, and the directory must not hold the file under the suffixed name.
// Without /proc nothing is proven.
bool name_removed(int held, const FileStat& before, int dir, std::string_view name);

}  // namespace engine::clean
