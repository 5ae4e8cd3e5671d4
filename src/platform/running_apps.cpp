/*
 * Builds the running-applications snapshot from /proc. list() walks the numeric entries of /proc,
 * and read_process opens each process's directory once and reads status, environ, comm and the exe
 * link relative to it, keeping the caller and the processes of the caller's real uid that have a
 * display. snapshot_from_listing then requires the caller to be present and passes texts through
 * utf8_lossy. MacRunningApps joins the two and turns an exception into an absent snapshot.
 */
#include "platform/running_apps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace platform {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// The bytes as UTF-8 text: every maximal invalid subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // ASCII bytes pass one at a time; any other byte is sorted by its lead value into a
        // sequence length and an allowed range for the second byte.
        if (c < 0x80) {
            out.push_back(s[i]);
            ++i;
            continue;
        }
        std::size_t len = 0;
        // Only the second byte gets a narrowed range; bytes three and four always take 0x80 to
        // 0xBF.
        unsigned char lo = 0x80;  // range of the second byte
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c == 0xE0) {
            len = 3;
            lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            len = 3;
        } else if (c == 0xED) {
            len = 3;
            hi = 0x9F;  // no surrogates
        } else if (c == 0xF0) {
            len = 4;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            len = 4;
        } else if (c == 0xF4) {
            len = 4;
            hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        std::size_t j = 1;
        // j stops at the first byte out of range or at the end of input, so it counts the bytes of
        // the valid prefix.
        for (; j < len && i + j < s.size(); ++j) {
            const auto d = static_cast<unsigned char>(s[i + j]);
            if (d < (j == 1 ? lo : 0x80) || d > (j == 1 ? hi : 0xBF)) break;
        }
        if (j == len) {
            out.append(s.substr(i, len));
        } else {
            out += REPLACEMENT;
        }
        // Only that prefix is skipped, and the byte that broke the sequence is read again as a new
        // start. Example: E2 82 41 gives one U+FFFD for E2 82, then "A"; E0 80 gives two, since 80
        // is below E0's floor of A0 and is then a lone continuation.
        i += j;
    }
    return out;
}

std::optional<std::string> utf8_text(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    return utf8_lossy(*raw);
}

// ---- /proc ----------------------------------------------------------------

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    // A negative descriptor is held but never closed, so a failed openat can be wrapped before it
    // is checked.
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The whole content of a file below a process directory.
std::optional<std::string> read_all_at(int dirfd, const char* name) {
    // O_NOFOLLOW refuses a symbolic link as the named file; the descriptor closes on every return.
    Fd fd(::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            // An interrupted read is retried; any other error discards what was read rather than
            // returning part of the file.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// The target of a link below a process directory, whatever its length.
std::optional<std::string> read_link_at(int dirfd, const char* name) {
    std::string buf(256, '\0');
    for (;;) {
        // readlinkat neither terminates the target nor reports truncation, so a result that fills
        // the buffer may be cut short; only a shorter one is taken.
        const ssize_t n = ::readlinkat(dirfd, name, buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        // The buffer doubles from 256 bytes; once even 1 MiB (256 doubled twelve times) comes back
        // full, the target is given up.
        if (buf.size() >= (std::size_t{1} << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

// The real uid from the "Uid:" line of /proc/PID/status.
std::optional<uid_t> real_uid_from_status(std::string_view status) {
    std::size_t pos = 0;
    while (pos < status.size()) {
        std::size_t end = status.find('\n', pos);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(pos, end - pos);
        if (line.starts_with("Uid:")) {
            line.remove_prefix(4);
            while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
            uid_t uid = 0;
            // from_chars stops at the tab before the next field, so only the first number, the
            // real uid, is taken; a line without digits, or a number too large for uid_t, gives
            // nothing.
            const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), uid);
            if (ec != std::errc() || ptr == line.data()) return std::nullopt;
            return uid;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

// Whether a NUL-separated environment block holds DISPLAY or WAYLAND_DISPLAY.
bool environment_has_display(std::string_view environ) {
    std::size_t pos = 0;
    while (pos < environ.size()) {
        std::size_t end = environ.find('\0', pos);
        if (end == std::string_view::npos) end = environ.size();
        const std::string_view entry = environ.substr(pos, end - pos);
        // The "=" in each prefix keeps longer names starting with DISPLAY from matching; an empty
        // value still counts.
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) return true;
        pos = end + 1;
    }
    return false;
}

// A directory entry of /proc that names a process: decimal digits only.
std::optional<pid_t> pid_of(std::string_view name) {
    // Requiring a first digit from 1 to 9 rejects ".", "..", "0", signs and leading zeros.
    if (name.empty() || name.front() < '1' || name.front() > '9') return std::nullopt;
    pid_t pid = 0;
    const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The end check rejects names such as "12a"; a value too large for pid_t fails inside
    // from_chars.
    if (ec != std::errc() || ptr != name.data() + name.size() || pid <= 0) return std::nullopt;
    return pid;
}

// One process, or nothing when it is not listed or cannot be read. Every
// read goes through the descriptor of the process's own directory, so a pid
// reused in the meantime cannot mix two processes.
std::optional<PortApp> read_process(int procfd, std::string_view dir_name, pid_t pid, bool is_caller,
                                    uid_t uid) {
    // openat needs a NUL-terminated name, which a string_view does not promise.
    const std::string name_z(dir_name);
    Fd dir(::openat(procfd, name_z.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (dir.get() < 0) return std::nullopt;

    const auto status = read_all_at(dir.get(), "status");
    if (!status) return std::nullopt;
    const auto real_uid = real_uid_from_status(*status);
    if (!real_uid || *real_uid != uid) return std::nullopt;

    // The caller skips the display test so that it is listed without one; snapshot_from_listing
    // relies on finding it.
    if (!is_caller) {
        const auto environ = read_all_at(dir.get(), "environ");
        if (!environ || !environment_has_display(*environ)) return std::nullopt;
    }

    auto comm = read_all_at(dir.get(), "comm");
    if (!comm) return std::nullopt;
    // The trailing newline of comm is removed; an empty comm gives an empty name.
    if (!comm->empty() && comm->back() == '\n') comm->pop_back();

    PortApp app;
    app.name = std::move(*comm);
    app.executable = read_link_at(dir.get(), "exe");  // absent when it cannot be read
    app.is_caller = is_caller;
    app.pid = pid;
    return app;
}

}  // namespace

std::optional<std::vector<PortApp>> ProcRunningAppsPort::list() const {
    // The descriptor is handed to fdopendir and then closed by closedir; only when fdopendir fails
    // is it closed by hand.
    const int procfd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procfd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(procfd);
    if (dir == nullptr) {
        ::close(procfd);
        return std::nullopt;
    }
    const uid_t uid = ::getuid();
    const pid_t self = ::getpid();
    std::vector<PortApp> apps;
    bool failed = false;
    for (;;) {
        // A null entry means either the end or an error, and only errno tells them apart, so it is
        // cleared before each readdir.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            failed = errno != 0;
            break;
        }
        const std::string_view name(entry->d_name);
        const auto pid = pid_of(name);
        if (!pid) continue;
        if (auto app = read_process(::dirfd(dir), name, *pid, *pid == self, uid)) apps.push_back(std::move(*app));
    }
    ::closedir(dir);
    // A walk cut short by an error gives no listing, not the entries read so far.
    if (failed) return std::nullopt;
    return apps;
}

engine::AppsSnapshot snapshot_from_listing(std::optional<std::vector<PortApp>> listing) {
    if (!listing) return engine::AppsSnapshot::absent();
    bool found_caller = false;
    for (const auto& entry : *listing) found_caller = found_caller || entry.is_caller;
    // Example: three processes without the caller give an absent snapshot, the same as a failed
    // listing.
    if (!found_caller) return engine::AppsSnapshot::absent();

    std::vector<engine::RunningApp> apps;
    apps.reserve(listing->size());
    for (auto& entry : *listing) {
        engine::RunningApp app;
        app.bundle_id = utf8_text(entry.bundle_id);
        app.name = utf8_text(entry.name);
        // starts_with("/") also rejects an empty path; "bin/tool" is dropped and the app keeps no
        // executable.
        if (entry.executable && entry.executable->starts_with('/')) app.executable = std::move(entry.executable);
        apps.push_back(std::move(app));
    }
    return engine::AppsSnapshot::of(std::move(apps));
}

namespace {
const RunningAppsPort& system_port() {
    // One shared port; list() keeps nothing between calls, so concurrent snapshots need no lock.
    static const ProcRunningAppsPort port;
    return port;
}
}  // namespace

MacRunningApps::MacRunningApps() : port_(&system_port()) {}

engine::AppsSnapshot MacRunningApps::snapshot() const {
    // Any exception, such as a failed allocation during the walk or the conversion, gives an
    // absent snapshot.
    try {
        return snapshot_from_listing(port_->list());
    } catch (...) {
        return engine::AppsSnapshot::absent();
    }
}

}  // namespace platform
