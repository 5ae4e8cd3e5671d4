/*
 * Runs test checks in a forked child that has a private mount namespace of its own. The child
 * makes every mount private, runs `prepare` as root, drops to the test account and runs `check`.
 * It writes the collected `Checks` text into a pipe, which the parent reads to the end before
 * reaping the child. The mount helpers, `give_tree` and `replace_passwd` are meant to be called
 * from `prepare` and report errors by throwing `std::runtime_error`. `open_fd_count` is separate
 * from this and counts the entries of /proc/self/fd.
 */
#include "support/sandbox.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "support/testutil.hpp"

namespace testutil {

int open_fd_count() {
    DIR* dir = ::opendir("/proc/self/fd");
    // Gives -1 when /proc cannot be listed.
    if (!dir) return -1;
    int n = 0;
    while (const dirent* ent = ::readdir(dir)) {
        // Skips "." and "..", the only names in /proc/self/fd that begin with a dot.
        if (ent->d_name[0] != '.') ++n;
    }
    ::closedir(dir);
    // `opendir` opened a descriptor of its own, and that descriptor appears in the listing. With
    // 0, 1, 2 and the listing's descriptor present, n is 4 and the result is 3.
    return n - 1;  // the listing's own descriptor
}

namespace {

// Writes the whole string across partial writes and retries after a signal. An error or a
// zero-byte write ends it silently, so the parent may receive only part of the text.
void write_all(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::string in_private_mounts(const std::function<void()>& prepare, const std::function<void(Checks&)>& check) {
    auto account = test_account();
    if (!account) return "the test account is missing\n";
    int pipefd[2];
    // The write end is close-on-exec. Without this, a program that `check` starts would keep the
    // pipe open, and the parent's read would not see end of file until that program exited.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return errno_text("pipe") + "\n";
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return errno_text("fork") + "\n";
    }
    if (pid == 0) {
        ::close(pipefd[0]);
        Checks checks;
        try {
            if (::unshare(CLONE_NEWNS) != 0) throw std::runtime_error(errno_text("unshare(CLONE_NEWNS)"));
            // Mounts are often shared with the parent namespace. Making them private, recursively,
            // keeps the mounts that `prepare` makes from showing up outside the child.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                throw std::runtime_error(errno_text("making / private"));
            }
            if (prepare) prepare();
            // Groups are dropped before the user ID. After `setresuid` leaves root, the process
            // could no longer change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(account->gid, account->gid, account->gid) != 0 ||
                ::setresuid(account->uid, account->uid, account->uid) != 0) {
                throw std::runtime_error(errno_text("dropping to the test account"));
            }
            ::setenv("HOME", account->home.c_str(), 1);
        } catch (const std::exception& e) {
            // A failed set-up skips `check` entirely. The child still exits with 0, so the parent
            // reports only this message and not an abnormal end as well.
            checks.fail(std::string("set-up failed: ") + e.what());
            write_all(pipefd[1], checks.text());
            ::_exit(0);
        }
        try {
            check(checks);
        } catch (const std::exception& e) {
            checks.fail(std::string("exception: ") + e.what());
        } catch (...) {
            checks.fail("unknown exception");
        }
        write_all(pipefd[1], checks.text());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    // The parent closed its own copy of the write end above, so this loop sees end of file once
    // the child exits.
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal or a nonzero exit is added to the failures, with the raw wait status shown.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out += "the checking process ended abnormally (status " + std::to_string(status) + ")\n";
    }
    return out;
}

void mount_tmpfs(const std::string& target, const std::string& options) {
    // Empty options pass no data to the mount, which leaves the tmpfs with its defaults.
    if (::mount("vorlix-test", target.c_str(), "tmpfs", 0, options.empty() ? nullptr : options.c_str()) != 0) {
        throw std::runtime_error(errno_text("mount tmpfs on " + target));
    }
}

void bind_mount(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error(errno_text("bind mount " + source + " on " + target));
    }
}

void mount_overlay(const std::string& lower, const std::string& upper, const std::string& work,
                   const std::string& target) {
    const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work + ",redirect_dir=on";
    if (::mount("vorlix-test", target.c_str(), "overlay", 0, options.c_str()) != 0) {
        throw std::runtime_error(errno_text("mount overlay on " + target));
    }
}

void give_tree(const std::string& root, const Account& account) {
    namespace fs = std::filesystem;
    // The root is changed first because `recursive_directory_iterator` yields only the entries
    // below it. Symbolic links to directories are not followed, and `lchown` changes the link
    // itself rather than its target.
    if (::lchown(root.c_str(), account.uid, account.gid) != 0) throw std::runtime_error(errno_text("chown " + root));
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (::lchown(e.path().c_str(), account.uid, account.gid) != 0) {
            throw std::runtime_error(errno_text("chown " + e.path().string()));
        }
    }
}

void replace_passwd(const std::string& scratch_dir, const std::string& content) {
    const std::string file = scratch_dir + "/passwd";
    // The file is written under `scratch_dir` and then bind-mounted over /etc/passwd. As a result,
    // the change is confined to the child's private namespace.
    write_file(file, content, 0644);
    bind_mount(file, "/etc/passwd");
}

}  // namespace testutil
