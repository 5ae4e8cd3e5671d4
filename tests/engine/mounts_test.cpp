// The mount table: its lines as the kernel writes them, and where a path on
// a mount lies within that mount's file system.
#include "engine/mounts.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using engine::mounts::Mount;

TEST(MountTable, ParsesLinesAndDecodesEscapes) {
    const std::string text =
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "61 28 254:0 /home/me/sub /mnt/a\\040b rw - ext4 /dev/vda rw\n"
        "62 28 0:40 /x\\134y\\011z /mnt/tab\\012line rw shared:7 - tmpfs t rw\n"
        "garbage\n"
        "x1 28 0:1 / /bad rw - tmpfs t rw\n"
        "63 28 0:41 relative /mnt/r rw - tmpfs t rw\n"
        "\n"
        "64 28 0:42 /\\04 /mnt/short\\0 rw - tmpfs t rw";  // no final newline, broken escapes kept
    const std::vector<Mount> want{
        {28, "/", "/"},
        {61, "/home/me/sub", "/mnt/a b"},
        {62, "/x\\y\tz", "/mnt/tab\nline"},
        {64, "/\\04", "/mnt/short\\0"},
    };
    EXPECT_EQ(engine::mounts::parse(text), want);
    EXPECT_TRUE(engine::mounts::parse("").empty());
}

TEST(MountTable, PositionWithinTheFileSystem) {
    const std::vector<Mount> table{
        {28, "/", "/"},
        {61, "/home/me/sub", "/mnt/bind"},
        {62, "/", "/home"},
        {63, "/data", "/srv/x"},
    };
    struct Case {
        std::uint64_t mount;
        std::string path;
        std::optional<std::string> place;
    };
    const Case cases[] = {
        {28, "/tmp/t", "/tmp/t"},
        {28, "/", "/"},
        {61, "/mnt/bind", "/home/me/sub"},  // the mount's root itself
        {61, "/mnt/bind/deeper/t", "/home/me/sub/deeper/t"},
        {61, "/mnt//bind/./t", "/home/me/sub/t"},  // empty parts and "." fold away
        {61, "/mnt/bindx/t", std::nullopt},     // not below the mount point
        {61, "/mnt", std::nullopt},
        {62, "/home/other", "/other"},
        {63, "/srv/x/", "/data"},
        {99, "/tmp/t", std::nullopt},  // not in the table
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::mounts::position_in_fs(table, c.mount, c.path), c.place) << c.mount << " " << c.path;
    }
}

TEST(MountTable, OwnTableHoldsTheRoot) {
    auto table = engine::mounts::read_own();
    ASSERT_TRUE(table.has_value()) << table.error();
    bool root = false;
    for (const auto& m : *table) root = root || m.point == "/";
    EXPECT_TRUE(root);
}

}  // namespace
