// Helpers shared by the tests: real temporary directories, running the
// vorlix binary, and the unprivileged test account.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes out of scope. Mode 0755 so that the test account
// can reach it when a root test hands it over.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vorlix-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Removes a tree by path, clearing immutable and append-only attributes
// and restoring permissions where needed (best effort, for clean-up).
void remove_tree_by_path(const std::string& path);

// Small file-system helpers for building trees by path; each throws
// std::runtime_error on failure.
void make_dirs(const std::string& path, mode_t mode = 0755);
void write_file(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string read_file(const std::string& path);
// The inode of the path itself (links not followed); 0 when it does not exist.
ino_t inode_of(const std::string& path);
// Whether the path itself exists (links not followed).
bool exists(const std::string& path);
void make_fifo(const std::string& path);
void make_symlink(const std::string& target, const std::string& path);
// The names directly in a directory, in the order it lists them.
std::vector<std::string> names_in(const std::string& dir);

// The result of running a program.
struct RunResult {
    int exit_code = -1;   // the status when it exited, -1 otherwise
    int signal = 0;       // the signal that ended it, 0 otherwise
    std::string out;
    std::string err;
};

struct RunOptions {
    std::optional<std::string> stdin_data;
    // Environment changes: "NAME=value" sets, "NAME" alone unsets.
    std::vector<std::string> env;
    bool close_stdout = false;  // start with standard output a pipe whose read end is closed
};

// This process's environment with `changes` made ("NAME=value" sets, in
// place of an inherited entry of that name; "NAME" alone unsets), as
// "NAME=value" entries.
std::vector<std::string> environment_with(const std::vector<std::string>& changes);
// The environment entry "NAME=value".
std::string env_entry(std::string_view name, std::string_view value);

// Runs `argv[0]` (an absolute path) with the given arguments and captures
// its output. Never uses a shell.
RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Runs the vorlix binary built with the tests.
RunResult run_vorlix(const std::vector<std::string>& args, const RunOptions& opts = {});

// The path of the vorlix binary.
std::string vorlix_binary();

// The unprivileged account the tests use when started as root
// ($VORLIX_TEST_USER, default "vorlix-test"); empty when it does not exist.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string home;
};
std::optional<Account> test_account();

bool is_root();

// Hands a path (links not followed) to an account.
void chown_to(const std::string& path, const Account& account);

// Skips a root test unless it runs as root with the test account present
// (`why` finishes "needs root to …"), and declares `account`, that account.
#define SKIP_UNLESS_ROOT(why)                                         \
    if (!testutil::is_root()) GTEST_SKIP() << "needs root to " why; \
    auto account = testutil::test_account();                         \
    if (!account) GTEST_SKIP() << "the unprivileged test account is missing"

// Runs fn in a child process as the test account (when root) or as the
// current user (otherwise). Returns the child's exit code: fn's return
// value, or 125 when dropping privileges failed, 126 on an exception.
int as_test_account(const std::function<int()>& fn);

}  // namespace testutil

namespace testutil {

// Runs fn in this process with standard output and standard error sent to
// temporary files, and returns what was written with fn's result.
struct Captured {
    int result = 0;
    std::string out;
    std::string err;
};
Captured capture_output(const std::function<int()>& fn);

}  // namespace testutil

#include <cstdint>

namespace testutil {

// Allocated bytes of one entry (st_blocks x 512, links not followed);
// throws when it cannot be examined.
std::uint64_t alloc_of(const std::string& path);

// Sets inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL ...) on a file, links not
// followed. 0, or the errno of the failure.
int set_inode_flags(const std::string& path, int flags);

}  // namespace testutil
