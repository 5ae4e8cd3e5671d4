// The Linux opener: a reveal through the file manager's D-Bus call, else
// its parent directory, else unsupported; the panes and a second instance
// refused; /usr/bin/open never run.
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/opener.hpp"
#include "support/fake_spawner.hpp"

namespace {

using ports::IoError;

// The constants are raw wait statuses as waitpid reports them, with the exit code in the second
// byte: EXIT_4 is 4 << 8 = 1024 and decodes to exit code 4. A bare signal number such as SIGTERM
// in a script reads as a process that ended by that signal.
constexpr int EXIT_0 = 0;
constexpr int EXIT_1 = 1 << 8;
constexpr int EXIT_4 = 4 << 8;

// file_uri keeps '/' and the unreserved letters, digits, '-', '.', '_' and '~', and
// percent-encodes every other byte in uppercase hex, one byte at a time, so multibyte UTF-8 and
// invalid bytes are treated alike. Quotes, commas and brackets are encoded too, because the URI is
// placed inside a quoted list literal in the gdbus argument.
TEST(Opener, FileUriLeavesNoByteThatCouldBreakTheCall) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const std::vector<Case> cases = {
        {"/Users/a/Downloads/big.iso", "file:///Users/a/Downloads/big.iso"},
        {"/a b/c'd\"e\\f", "file:///a%20b/c%27d%22e%5Cf"},
        {"/50%/x,y]['", "file:///50%25/x%2Cy%5D%5B%27"},
        {"/new\nline\t", "file:///new%0Aline%09"},
        {"/다운로드/é", "file:///%EB%8B%A4%EC%9A%B4%EB%A1%9C%EB%93%9C/%C3%A9"},
        {"/bad\xff", "file:///bad%FF"},
        {"/-._~Az09", "file:///-._~Az09"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::file_uri(c.path), c.uri) << c.path;
}

// parent_dir drops trailing slashes, then the last component, then the slashes before it. "/a/b//"
// trims to "/a/b" and gives "/a", "/a//b" gives "/a" rather than "/a/", and the root or a path
// made only of slashes gives "/".
TEST(Opener, ParentDir) {
    struct Case {
        const char* path;
        const char* parent;
    };
    const std::vector<Case> cases = {
        {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a//b", "/a"}, {"/a", "/"}, {"/", "/"}, {"//", "/"}, {"/a/b//", "/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parent_dir(c.path), c.parent) << c.path;
}

// The script holds one status, and exactly one spawn is recorded, so a successful ShowItems call
// ends the reveal and xdg-open is never tried. The URI goes in as a one-element string-array
// literal, followed by an empty quoted startup-id argument.
TEST(Opener, RevealAsksTheFileManagerFirst) {
    testutil::FakeSpawner spawner({EXIT_0});
    platform::LinuxOpener opener(spawner);
    EXPECT_TRUE(opener.run_open("-R", "/home/u/my file.txt"));
    ASSERT_EQ(spawner.calls.size(), 1u);
    EXPECT_EQ(spawner.calls[0].path, "/usr/bin/gdbus");
    EXPECT_EQ(spawner.calls[0].args,
              (std::vector<std::string>{"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                                        "--object-path", "/org/freedesktop/FileManager1", "--method",
                                        "org.freedesktop.FileManager1.ShowItems",
                                        "['file:///home/u/my%20file.txt']", "''"}));
}

// When xdg-open runs, its own outcome decides the result. When it cannot be started (ENOENT or
// EACCES), gdbus's failure is reported instead: a non-zero exit or an OS error other than ENOENT.
// Only when both tools are absent is the NO_FILE_MANAGER unsupported error returned.
TEST(Opener, RevealFallsBackToTheParentDirectory) {
    struct Case {
        const char* name;
        std::deque<std::expected<int, int>> script;  // gdbus, then xdg-open
        std::optional<IoError> error;
    };
    const std::vector<Case> cases = {
        {"gdbus fails, xdg-open opens", {EXIT_1, EXIT_0}, std::nullopt},
        {"no gdbus, xdg-open opens", {std::unexpected(ENOENT), EXIT_0}, std::nullopt},
        {"gdbus killed, xdg-open fails", {SIGTERM, EXIT_4}, IoError::other("xdg-open 프로그램이 실패했습니다(종료 코드 4)")},
        {"no gdbus, xdg-open killed", {std::unexpected(ENOENT), SIGKILL}, IoError::other("xdg-open 프로그램이 신호로 끝났습니다")},
        {"gdbus fails, no xdg-open", {EXIT_1, std::unexpected(ENOENT)}, IoError::other("gdbus 프로그램이 실패했습니다(종료 코드 1)")},
        {"gdbus not runnable, no xdg-open", {std::unexpected(EIO), std::unexpected(EACCES)}, IoError::os(EIO)},
        {"neither tool", {std::unexpected(ENOENT), std::unexpected(EACCES)},
         IoError::unsupported(std::string(platform::NO_FILE_MANAGER))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::FakeSpawner spawner(c.script);
        platform::LinuxOpener opener(spawner);
        const auto r = opener.run_open("-R", "/home/u/Movies/clip.mov");
        // Two spawns happen in every case, so no kind of gdbus failure ends the reveal on its own.
        ASSERT_EQ(spawner.calls.size(), 2u);
        EXPECT_EQ(spawner.calls[0].path, "/usr/bin/gdbus");
        EXPECT_EQ(spawner.calls[0].args, platform::show_items_args("/home/u/Movies/clip.mov"));
        EXPECT_EQ(spawner.calls[1].path, "/usr/bin/xdg-open");
        // xdg-open receives the parent directory as a plain path, not as a file URI.
        EXPECT_EQ(spawner.calls[1].args, (std::vector<std::string>{"/home/u/Movies"}));
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r);
        }
    }
}

// The two settings panes, a new-instance launch, a reveal with no path and a bare path are each
// refused with an unsupported error that carries a fixed text.
TEST(Opener, WhatDoesNotExistHereIsRefusedWithoutRunningAnything) {
    struct Case {
        std::string first;
        std::optional<std::string> second;
        std::string_view text;
    };
    const std::vector<Case> cases = {
        {std::string(platform::FULL_DISK_ACCESS_PANE), std::nullopt, platform::NO_FULL_DISK_ACCESS_PANE},
        {std::string(platform::FILES_AND_FOLDERS_PANE), std::nullopt, platform::NO_FILES_AND_FOLDERS_PANE},
        {"-n", "/Applications/Vorlix.app", platform::NO_NEW_INSTANCE},
        {"-R", std::nullopt, platform::UNKNOWN_REQUEST},
        {"/home/u/file", std::nullopt, platform::UNKNOWN_REQUEST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The script holds two successful statuses, so any spawn would succeed and be recorded;
        // the failure and the empty call list therefore come from the refusal itself.
        testutil::FakeSpawner spawner({EXIT_0, EXIT_0});
        platform::LinuxOpener opener(spawner);
        const auto r = opener.run_open(c.first, c.second);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), IoError::unsupported(std::string(c.text)));
        EXPECT_TRUE(spawner.calls.empty());
    }
}

// The process-wide run_open gives the same Unsupported kind for a pane, with its wording checked
// literally here.
TEST(Opener, TheProcessOpenerRefusesThePanes) {
    const auto r = platform::run_open(platform::FULL_DISK_ACCESS_PANE);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoError::Kind::Unsupported);
    EXPECT_EQ(r.error().text, "이 시스템에는 전체 디스크 접근 권한 설정 화면이 없습니다");
}

}  // namespace
