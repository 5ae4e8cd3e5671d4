// A plain-path snapshot of a directory tree for the deletion tests: every
// entry's kind, identity, mode and content (files) or target (links), so
// that two snapshots compare equal only when nothing in the tree changed.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

struct TreeEntry {
    char kind = '?';  // d, f, l, o
    std::uint64_t ino = 0;
    unsigned mode = 0;
    std::string data;  // file content or link target

    bool operator==(const TreeEntry&) const = default;
};

inline void PrintTo(const TreeEntry& e, std::ostream* os) {
    *os << e.kind << " ino " << e.ino << " mode " << std::oct << e.mode << std::dec << " " << e.data.size() << " bytes";
}

using TreeSnapshot = std::map<std::string, TreeEntry>;

namespace detail {
inline void snap_into(const std::string& abs, const std::string& rel, TreeSnapshot& out) {
    struct stat st {};
    if (::lstat(abs.c_str(), &st) != 0) return;
    TreeEntry e;
    e.ino = st.st_ino;
    e.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
        e.kind = 'd';
    } else if (S_ISREG(st.st_mode)) {
        e.kind = 'f';
        std::ifstream in(abs, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        e.data = s.str();
    } else if (S_ISLNK(st.st_mode)) {
        e.kind = 'l';
        std::vector<char> buf(4096);
        ssize_t n = ::readlink(abs.c_str(), buf.data(), buf.size());
        if (n > 0) e.data.assign(buf.data(), static_cast<std::size_t>(n));
    } else {
        e.kind = 'o';
    }
    out[rel.empty() ? "." : rel] = e;
    if (e.kind != 'd') return;
    DIR* d = ::opendir(abs.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* ent = ::readdir(d)) {
        std::string n = ent->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names) snap_into(abs + "/" + n, rel.empty() ? n : rel + "/" + n, out);
}
}  // namespace detail

// The tree at `path` (links are recorded, never followed).
inline TreeSnapshot snapshot_tree(const std::string& path) {
    TreeSnapshot out;
    detail::snap_into(path, "", out);
    return out;
}

// The relative paths of `before` that `after` no longer holds.
inline std::vector<std::string> removed_paths(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::vector<std::string> out;
    for (const auto& [p, e] : before) {
        if (!after.count(p)) out.push_back(p);
    }
    return out;
}

// The paths of `after` that are new or differ from `before`.
inline std::vector<std::string> added_or_changed(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::vector<std::string> out;
    for (const auto& [p, e] : after) {
        auto it = before.find(p);
        if (it == before.end() || !(it->second == e)) out.push_back(p);
    }
    return out;
}

}  // namespace testutil
