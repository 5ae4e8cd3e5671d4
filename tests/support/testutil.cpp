/*
 * Implements the shared test helpers: temporary directories with forced tear-down, by-path file
 * building and inspection, spawning programs with captured output, running code as the
 * unprivileged account, capturing this process's own stdout and stderr, and setting inode flags.
 * TempDir's destructor relies on remove_tree_by_path, which clears immutable and append-only flags
 * and opens directory permissions before removing, so tests may leave such entries behind.
 * run_vorlix goes through run, and run takes its environment from environment_with.
 * as_test_account runs a callback in a forked child, while capture_output runs one in this process
 * with descriptors 1 and 2 redirected.
 */
#include "support/testutil.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testutil {

namespace {
// TMPDIR is used only when it is set and non-empty; an empty value falls back to /tmp.
std::string temp_root() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return t;
    return "/tmp";
}

// Best effort: a failed open or ioctl is ignored. O_NOFOLLOW refuses symlinks, and O_NONBLOCK
// keeps the open of a FIFO from waiting for a writer.
void clear_flags(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    // Only the immutable and append-only bits are dropped, and the other flags are written back
    // unchanged; SETFLAGS is skipped when neither bit is set.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}
}  // namespace

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp rewrites the trailing six X characters in place, so the template needs a mutable
    // NUL-terminated buffer, which c_str does not give.
    std::string tmpl = temp_root() + "/" + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = buf.data();
    ::chmod(path_.c_str(), 0755);
}

// remove_tree_by_path reports no errors, so the destructor never throws.
TempDir::~TempDir() { remove_tree_by_path(path_); }

void remove_tree_by_path(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // First pass: make everything writable and mutable so removal can succeed.
    struct stat st {};
    // A missing path leaves nothing to do. lstat is used so that a top-level symlink is removed
    // itself rather than followed.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        clear_flags(path);
        ::chmod(path.c_str(), 0700);
        // Each directory is chmodded when it is yielded, before increment descends into it, so a
        // directory that was unreadable can still be entered. The loop stops at the first
        // iteration error.
        for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const auto p = it->path().string();
            struct stat s {};
            if (::lstat(p.c_str(), &s) != 0) continue;
            // Symlinks are skipped so that flags and modes are never changed on targets outside
            // the tree.
            if (S_ISLNK(s.st_mode)) continue;
            clear_flags(p);
            if (S_ISDIR(s.st_mode)) ::chmod(p.c_str(), 0700);
        }
    } else if (!S_ISLNK(st.st_mode)) {
        // A top-level non-directory only needs its flags cleared, because unlinking depends on the
        // parent's permissions, not the file's mode.
        clear_flags(path);
    }
    // Any iteration error is discarded so that remove_all still runs on whatever the first pass
    // reached.
    ec.clear();
    fs::remove_all(path, ec);
}

// An existing directory is not an error. The chmod sets the exact mode, free of the umask, on the
// last component only.
void make_dirs(const std::string& path, mode_t mode) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error("mkdir " + path + ": " + ec.message());
    ::chmod(path.c_str(), mode);
}

void write_file(const std::string& path, const std::string& content, mode_t mode) {
    // The open mode is filtered by the umask and applies only when the file is created, so the
    // final chmod sets the exact mode in both cases. O_NOFOLLOW makes a symlink at path fail
    // instead of being written through.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    // The loop handles partial writes, and EINTR retries without advancing.
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            throw std::runtime_error("write " + path + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), mode);
}

// The bytes are read unchanged in binary mode. A file that cannot be opened throws, and an empty
// one gives "".
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    // A missing path gives 0.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void make_fifo(const std::string& path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path);
}

void make_symlink(const std::string& target, const std::string& path) {
    if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    // Without an error_code, directory_iterator throws filesystem_error when dir cannot be opened.
    // "." and ".." are not listed.
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
}

std::string env_entry(std::string_view name, std::string_view value) {
    std::string entry(name);
    entry.append("=").append(value);
    return entry;
}

// The map keeps each name once, so changes replace inherited values, and the result is sorted by
// name rather than in environ's order. Inherited entries without '=' are dropped. Example: environ
// {PATH=/bin} with changes {"LANG=C", "PATH"} gives {"LANG=C"}.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string s = *e;
        auto eq = s.find('=');
        if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto& change : changes) {
        auto eq = change.find('=');
        // An entry without '=' removes the name, and erasing an absent name does nothing.
        if (eq == std::string::npos) env.erase(change);
        else env[change.substr(0, eq)] = change.substr(eq + 1);
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
    RunResult result;
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // Every end is O_CLOEXEC, so only the dup2 copies on 0, 1 and 2 survive exec in the child,
    // because dup2 clears the flag on the new descriptor.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(in_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);

    // env_strings and args must outlive posix_spawn, because envp and cargv point into their
    // buffers.
    std::vector<std::string> env_strings = environment_with(opts.env);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    // The copy gives non-const strings, whose data() yields the char* that posix_spawn's argument
    // array needs.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    if (opts.close_stdout) {
        // Closed before the child starts, so that not even its first write
        // can land in the pipe.
        ::close(out_pipe[0]);
        // -1 marks the stdout reader as absent: poll ignores negative descriptors, and open_count
        // below then counts stderr alone.
        out_pipe[0] = -1;
    }
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv must hold at least one element, and its first must
    // be a path to the program.
    int rc = ::posix_spawn(&pid, args[0].c_str(), &fa, nullptr, cargv.data(), envp.data());
    // The parent then closes its copies of the child's ends, so the output pipes reach EOF once
    // the child closes them and the child sees EOF on stdin after in_pipe[1] is closed.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // posix_spawn returns the error number rather than setting errno, hence strerror(rc).
    if (rc != 0) {
        ::close(in_pipe[1]);
        if (out_pipe[0] >= 0) ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("posix_spawn " + args[0] + ": " + std::strerror(rc));
    }
    if (opts.stdin_data) {
        // Small inputs only; a large one could fill the pipe.
        signal(SIGPIPE, SIG_IGN);
        // SIGPIPE is ignored for the whole process, so a child that exits without reading makes
        // this write fail with EPIPE instead of killing the test. A short or failed write is not
        // checked.
        [[maybe_unused]] auto n = ::write(in_pipe[1], opts.stdin_data->data(), opts.stdin_data->size());
    }
    ::close(in_pipe[1]);

    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // With close_stdout this starts at 1, otherwise at 2.
    int open_count = (out_pipe[0] >= 0 ? 1 : 0) + 1;
    while (open_count > 0) {
        // A timeout of -1 waits without limit, so a child that never closes its output keeps the
        // loop waiting. Any poll error other than EINTR leaves the loop with what was read so far.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, which returns 0 or fails, so the descriptor
            // is closed instead of being reported by poll again and again.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    // The wait comes after both pipes reach EOF, so a child blocked on a full pipe cannot deadlock
    // against it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // exit_code stays -1 and signal stays 0 unless the matching status applies.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string vorlix_binary() {
    // A non-empty VORLIX_TEST_BINARY overrides the VORLIX_BINARY macro.
    if (const char* b = std::getenv("VORLIX_TEST_BINARY"); b && *b) return b;
    return VORLIX_BINARY;
}

RunResult run_vorlix(const std::vector<std::string>& args, const RunOptions& opts) {
    std::vector<std::string> argv{vorlix_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, opts);
}

bool is_root() { return ::geteuid() == 0; }

void chown_to(const std::string& path, const Account& account) {
    // lchown changes a symlink itself, not its target.
    if (::lchown(path.c_str(), account.uid, account.gid) != 0) throw std::runtime_error("chown " + path);
}

std::optional<Account> test_account() {
    const char* name = std::getenv("VORLIX_TEST_USER");
    // The default name applies when the variable is unset or empty.
    std::string n = (name && *name) ? name : "vorlix-test";
    struct passwd pw {};
    struct passwd* res = nullptr;
    std::vector<char> buf(16384);
    // getpwnam_r returns 0 with res null for an unknown user. Both that case and any error, such
    // as a 16384-byte buffer being too small, give nullopt.
    if (::getpwnam_r(n.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || !res) return std::nullopt;
    // A null pw_dir becomes "".
    return Account{pw.pw_uid, pw.pw_gid, n, pw.pw_dir ? pw.pw_dir : ""};
}

int as_test_account(const std::function<int()>& fn) {
    std::optional<Account> acct;
    // Only root drops privileges. Otherwise acct stays empty and the child runs as the current
    // user.
    if (is_root()) {
        acct = test_account();
        // 125 is returned without forking when the account is missing.
        if (!acct) return 125;
    }
    pid_t pid = ::fork();
    if (pid < 0) return 125;
    if (pid == 0) {
        if (acct) {
            // The order matters. Supplementary groups and gid must be dropped while still root,
            // because after setresuid the process can no longer change them.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(acct->gid, acct->gid, acct->gid) != 0 ||
                ::setresuid(acct->uid, acct->uid, acct->uid) != 0) {
                ::_exit(125);
            }
            ::setenv("HOME", acct->home.c_str(), 1);
        }
        // 126 stands for an exception escaping fn. The exit status keeps only the low 8 bits of
        // rc, and _exit does not flush stdio buffers, so buffered output from fn is lost.
        int rc = 126;
        try {
            rc = fn();
        } catch (...) {
            rc = 126;
        }
        ::_exit(rc);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal maps to 128 plus its number, so SIGKILL (9) gives 137. Any other status gives 128.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace testutil

namespace testutil {

namespace {
// The reads start at offset 0 because the earlier writes left the offset at the end. The loop
// stops at EOF or at any error except EINTR.
std::string slurp_fd(int fd) {
    std::string data;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}
}  // namespace

Captured capture_output(const std::function<int()>& fn) {
    // Flushing before the redirect keeps output buffered earlier out of the capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    std::string dir = temp_root();
    // O_TMPFILE creates an unnamed file in the directory, so nothing is left to delete. The
    // directory's filesystem must support it.
    int out_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int err_fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("O_TMPFILE failed");
    // These duplicates of descriptors 1 and 2 are used to restore the real streams afterwards.
    int saved_out = ::dup(1);
    int saved_err = ::dup(2);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    Captured c;
    try {
        c.result = fn();
    } catch (...) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out, 1);
        ::dup2(saved_err, 2);
        // The real streams are restored before rethrowing, so the exception's report reaches them.
        throw;
    }
    // Flushing before the restore sends fn's buffered stdio output into the capture files.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    c.out = slurp_fd(out_fd);
    c.err = slurp_fd(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    return c;
}

}  // namespace testutil

namespace testutil {

std::uint64_t alloc_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path);
    // st_blocks counts 512-byte units whatever the filesystem block size, so 8 blocks give 4096
    // bytes. A sparse file can report less than its length.
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

int set_inode_flags(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // Failures are returned as errno values instead of being thrown.
    if (fd < 0) return errno;
    int current = 0;
    int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &current);
    if (rc == 0) {
        // The given flags are added to those already set and are never cleared here; clear_flags
        // removes the immutable and append-only bits during removal.
        current |= flags;
        rc = ::ioctl(fd, FS_IOC_SETFLAGS, &current);
    }
    int e = rc == 0 ? 0 : errno;
    ::close(fd);
    return e;
}

}  // namespace testutil
