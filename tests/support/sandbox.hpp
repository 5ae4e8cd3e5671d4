// Helpers for tests that prepare real conditions as root (mounts, other
// owners, a replaced password database) and check them as the test account,
// and for counting the process's open descriptors.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/testutil.hpp"

namespace testutil {

// The number of open descriptors of this process (entries of /proc/self/fd).
int open_fd_count();

// Failures collected in a child process, reported back to the test.
class Checks {
public:
    void expect(bool ok, std::string_view what) {
        if (!ok) fail(what);
    }
    void fail(std::string_view what) {
        text_.append(what);
        text_.push_back('\n');
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Runs `prepare` as root in a child process that has its own private mount
// namespace (its mounts vanish with it), then drops that child to the test
// account and runs `check` there. Returns the collected failures, empty when
// everything held; a failed set-up or a crash is reported as a failure too.
// Root only: the caller skips when testutil::is_root() is false.
std::string in_private_mounts(const std::function<void()>& prepare, const std::function<void(Checks&)>& check);

// Mount helpers for `prepare`; each throws std::runtime_error on failure.
void mount_tmpfs(const std::string& target, const std::string& options = "");
void bind_mount(const std::string& source, const std::string& target);
// An overlay of `upper` (with its empty work directory `work`, on the same
// file system) over `lower` at `target`. Directories of the lower layer may
// be renamed (redirect_dir), as a user of the overlay expects.
void mount_overlay(const std::string& lower, const std::string& upper, const std::string& work,
                   const std::string& target);
// Gives the tree at `root` (links themselves, not followed) to the account;
// throws std::runtime_error on failure.
void give_tree(const std::string& root, const Account& account);

// Makes /etc/passwd read `content` (for the rest of the namespace's life).
void replace_passwd(const std::string& scratch_dir, const std::string& content);

}  // namespace testutil
