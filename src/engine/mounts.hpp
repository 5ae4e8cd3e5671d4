// The process's mount table (/proc/self/mountinfo), read to tell where a
// directory reached through a mount lies within its file system: a bind
// mount shows a folder of a volume at another path, and only the table says
// which folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sys.hpp"

namespace engine::mounts {

// One line of the table.
struct Mount {
    std::uint64_t id = 0;  // as statx reports it in stx_mnt_id
    std::string root;      // the mount's root directory within its file system
    std::string point;     // where it is mounted, relative to the process's root

    bool operator==(const Mount&) const = default;
};

// The lines of a mountinfo text, in order; malformed lines are left out.
// Octal escapes (\040 for a blank and the like) are decoded.
std::vector<Mount> parse(std::string_view text);

// The table of this process; the errno when it cannot be read whole.
sys::Result<std::vector<Mount>> read_own();

// Where the absolute `path`, which lies on the mount `mount_id`, is within
// that mount's file system: the mount's root joined with the rest of the
// path below its mount point. None when the mount is not in the table or
// the path does not lie below its mount point.
std::optional<std::string> position_in_fs(const std::vector<Mount>& table, std::uint64_t mount_id,
                                          std::string_view path);

}  // namespace engine::mounts
