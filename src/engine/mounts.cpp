/*
 * Reads this process's mount table and parses it into Mount records, then maps an absolute path on
 * a given mount to its place inside that mount's file system. read_own reads the whole table under
 * a size cap and passes it to parse. parse splits the text into lines and each line into
 * blank-separated fields, keeping the id, root and mount point with their octal escapes decoded.
 * position_in_fs looks the mount up by id and swaps the mount-point components of the path for the
 * mount's root.
 */
#include "engine/mounts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "engine/home.hpp"

namespace engine::mounts {

namespace {

// The table of a machine with thousands of mounts still fits.
constexpr std::size_t MAX_TABLE = 8u << 20;

// Decodes the \ooo escapes the kernel writes for blank, tab, newline and
// backslash.
std::string unescape(std::string_view field) {
    // Bounds-checked, so a backslash near the end of a field is copied as is.
    const auto octal = [&](std::size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            // For example "\040" gives (0<<6)|(4<<3)|0 = 32, a blank, so "a\040b" becomes "a b".
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The fields of one line, split at blanks.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos) blank = line.size();
        // Runs of blanks yield no empty fields.
        if (blank > start) out.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
    return out;
}

}  // namespace

std::vector<Mount> parse(std::string_view text) {
    std::vector<Mount> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        const auto f = fields(text.substr(start, nl - start));
        // A last line without a newline is still parsed.
        start = nl + 1;
        // id parent major:minor root point options ...
        if (f.size() < 5) continue;
        Mount m;
        const auto [ptr, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), m.id);
        // The id must fill its whole field: "12x" is rejected.
        if (ec != std::errc() || ptr != f[0].data() + f[0].size()) continue;
        m.root = unescape(f[3]);
        m.point = unescape(f[4]);
        // Both fields must be absolute after decoding, or the line is dropped.
        if (!m.root.starts_with('/') || !m.point.starts_with('/')) continue;
        out.push_back(std::move(m));
    }
    return out;
}

sys::Result<std::vector<Mount>> read_own() {
    // "/proc/self" is a link by design; the kernel answers for it.
    sys::UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(errno);
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            // Interrupted reads are retried; other errors end the read with their errno.
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // A table larger than 8 MiB is refused with EFBIG rather than parsed in part.
        if (text.size() > MAX_TABLE) return std::unexpected(EFBIG);
    }
    return parse(text);
}

std::optional<std::string> position_in_fs(const std::vector<Mount>& table, std::uint64_t mount_id,
                                          std::string_view path) {
    const Mount* mount = nullptr;
    for (const auto& m : table) {
        if (m.id == mount_id) {
            mount = &m;
            break;
        }
    }
    if (mount == nullptr) return std::nullopt;
    const auto point = home::normal_components(mount->point);
    const auto all = home::normal_components(path);
    // The mount point's components must be a leading run of the path's components; otherwise the
    // path is not below it.
    if (point.size() > all.size()) return std::nullopt;
    for (std::size_t i = 0; i < point.size(); ++i) {
        if (point[i] != all[i]) return std::nullopt;
    }
    std::string out = mount->root;
    // With root "/vol/x" and point "/mnt/data", "/mnt/data/a/b" gives "/vol/x/a/b". With root "/",
    // the ends_with check keeps the result "/a/b". A path equal to the point returns the root
    // unchanged.
    for (std::size_t i = point.size(); i < all.size(); ++i) {
        if (!out.ends_with('/')) out.push_back('/');
        out.append(all[i]);
    }
    return out;
}

}  // namespace engine::mounts
