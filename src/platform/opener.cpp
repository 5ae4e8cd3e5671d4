/*
 * Turns the services' open requests into tool runs on Linux. run_open sorts each request by its
 * two arguments, and only a reveal runs anything: gdbus with ShowItems on the item's file URI,
 * then xdg-open on its parent directory, each through run_tool and the opener's spawner.
 */
#include "platform/opener.hpp"

#include <cerrno>

namespace platform {
namespace {

// The tool is not there to be run (as opposed to running and failing).
bool tool_missing(const ports::IoResult& r) {
    // Missing means the spawn itself failed with ENOENT or EACCES, which run_tool passes on as an
    // Os error; a tool that ran and exited with a code comes back as an Other error and counts as
    // present.
    return !r && r.error().kind == ports::IoError::Kind::Os && (r.error().err == ENOENT || r.error().err == EACCES);
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : absolute_path) {
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c) || c == '/') {
            uri += ch;
        } else {
            // Any other byte becomes three characters, high nibble first: a space (0x20) gives
            // "%20", the byte 0xC3 gives "%C3".
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0xf];
        }
    }
    return uri;
}

std::string parent_dir(std::string_view absolute_path) {
    std::string_view p = absolute_path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const std::size_t slash = p.rfind('/');
    // No slash, or only the leading one, as in "/a" or "/", leaves the root.
    if (slash == std::string_view::npos || slash == 0) return "/";
    p = p.substr(0, slash);
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return std::string(p);
}

std::vector<std::string> show_items_args(std::string_view absolute_path) {
    // The URI holds no quote or backslash, so it is a valid string literal
    // of the call's text argument as it stands.
    return {"call",
            "--session",
            "--timeout",
            "5",
            "--dest",
            "org.freedesktop.FileManager1",
            "--object-path",
            "/org/freedesktop/FileManager1",
            "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['" + file_uri(absolute_path) + "']",
            "''"};
}

ports::IoResult LinuxOpener::reveal(std::string_view path) {
    const auto shown = run_tool(spawner_, std::string(GDBUS), show_items_args(path));
    if (shown) return shown;
    const auto opened = run_tool(spawner_, std::string(XDG_OPEN), {parent_dir(path)});
    // Once xdg-open could be run, its own result wins, success or failure.
    if (!tool_missing(opened)) return opened;
    // With xdg-open missing, a gdbus that ran and failed is reported instead of the generic
    // refusal.
    if (!tool_missing(shown)) return shown;
    return std::unexpected(ports::IoError::unsupported(std::string(NO_FILE_MANAGER)));
}

ports::IoResult LinuxOpener::run_open(std::string_view first, std::optional<std::string_view> second) {
    // Only these exact pairings are recognized; "-R" without a path, a pane with a second
    // argument, or "-n" alone fall through to UNKNOWN_REQUEST.
    if (first == REVEAL_FLAG && second) return reveal(*second);
    if (first == FULL_DISK_ACCESS_PANE && !second) {
        return std::unexpected(ports::IoError::unsupported(std::string(NO_FULL_DISK_ACCESS_PANE)));
    }
    if (first == FILES_AND_FOLDERS_PANE && !second) {
        return std::unexpected(ports::IoError::unsupported(std::string(NO_FILES_AND_FOLDERS_PANE)));
    }
    if (first == NEW_INSTANCE_FLAG && second) {
        return std::unexpected(ports::IoError::unsupported(std::string(NO_NEW_INSTANCE)));
    }
    return std::unexpected(ports::IoError::unsupported(std::string(UNKNOWN_REQUEST)));
}

ports::IoResult run_open(std::string_view first, std::optional<std::string_view> second) {
    // A fresh spawner and opener for each call; nothing is kept between requests.
    PosixSpawner spawner;
    LinuxOpener opener(spawner);
    return opener.run_open(first, second);
}

}  // namespace platform
