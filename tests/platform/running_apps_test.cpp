/*
 * Checks how a raw process listing becomes an apps snapshot, and the /proc-backed port that
 * produces such listings. snapshot_from_listing is driven with hand-built PortApp lists from
 * caller and other: a listing is present only when it contains the caller's entry, and each entry
 * then maps in order to a RunningApp. MacRunningApps is checked over a scripted port, a failing
 * port and a throwing port, each failure giving an absent snapshot. ProcRunningAppsPort and the
 * default source are checked against this very process, its children started with chosen
 * environments, and concurrent calls from two threads.
 */
#include "platform/running_apps.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/program.hpp"

namespace {

using engine::AppsSnapshot;
using engine::RunningApp;
using platform::PortApp;

// Builds the entry flagged as the calling process, with a fixed absolute executable. Without such
// an entry a listing is not trusted.
PortApp caller(std::optional<std::string> name = "self") {
    PortApp app;
    app.name = std::move(name);
    app.executable = "/usr/bin/self";
    app.is_caller = true;
    return app;
}

// Builds a non-caller entry whose fields are each absent or given exactly as passed.
PortApp other(std::optional<std::string> id, std::optional<std::string> name, std::optional<std::string> exe) {
    PortApp app;
    app.bundle_id = std::move(id);
    app.name = std::move(name);
    app.executable = std::move(exe);
    return app;
}

// ---- the logic, against scripted listings --------------------------------

TEST(SnapshotFromListing, UntrustedListingsAreAbsent) {
    EXPECT_FALSE(platform::snapshot_from_listing(std::nullopt).present());
    // An empty walk, or one that did not meet its own caller, is not trusted.
    EXPECT_FALSE(platform::snapshot_from_listing(std::vector<PortApp>{}).present());
    EXPECT_FALSE(platform::snapshot_from_listing(std::vector<PortApp>{other("com.apple.finder", "Finder", "/f")})
                     .present());
}

// Bundle ids and names pass through as given, empty strings included, but an executable survives
// only when it starts with '/': relative, dot-relative and empty ones become absent. The caller
// appears as an ordinary entry, in its original position.
TEST(SnapshotFromListing, KeepsOrderAndFieldsAndOnlyAbsoluteExecutables) {
    const std::vector<PortApp> listing = {
        other("com.example.a", "A", "/Applications/A.app/Contents/MacOS/A"),
        other(std::nullopt, std::nullopt, std::nullopt),
        other(std::nullopt, "relative", "bin/tool"),
        other(std::nullopt, "dot", "./tool"),
        other("", "", ""),
        caller(),
    };
    const auto snap = platform::snapshot_from_listing(listing);
    ASSERT_TRUE(snap.present());
    const std::vector<RunningApp> expected = {
        {"com.example.a", "A", "/Applications/A.app/Contents/MacOS/A"},
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "relative", std::nullopt},
        {std::nullopt, "dot", std::nullopt},
        {"", "", std::nullopt},
        {std::nullopt, "self", "/usr/bin/self"},
    };
    EXPECT_EQ(*snap.apps, expected);
}

// Bundle ids and names are made valid UTF-8 by replacing each invalid sequence, while the
// executable path keeps the raw bytes.
TEST(SnapshotFromListing, TextsBecomeUtf8ExecutablesStayRaw) {
    struct Case {
        std::string raw;
        std::string text;
    };
    const Case cases[] = {
        {"가나 app", "가나 app"},
        {"tab\there\nline", "tab\there\nline"},  // controls are the printer's business
        {"abc\xEA\xB0", "abc\xEF\xBF\xBD"},      // a name cut inside a character
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        // The caller is appended so that the listing counts as trusted; front() is still the test
        // entry because order is kept.
        const auto snap = platform::snapshot_from_listing(std::vector<PortApp>{
            other(c.raw, c.raw, "/opt/" + c.raw), caller()});
        ASSERT_TRUE(snap.present());
        const auto& app = snap.apps->front();
        EXPECT_EQ(app.bundle_id, c.text) << c.raw;
        EXPECT_EQ(app.name, c.text) << c.raw;
        EXPECT_EQ(app.executable, "/opt/" + c.raw) << c.raw;
    }
}

// A port whose listing throws, to show that MacRunningApps turns an exception into an absent
// snapshot rather than letting it escape.
class ThrowingPort final : public platform::RunningAppsPort {
public:
    std::optional<std::vector<PortApp>> list() const override { throw std::runtime_error("listing broke"); }
};

TEST(MacRunningApps, UsesItsPortAndTurnsFailuresIntoAbsent) {
    // The executable "x" is not absolute, so the expected snapshot has it absent.
    const platform::ScriptedRunningAppsPort port(std::vector<PortApp>{other("com.example.a", "A", "x"), caller()});
    const auto snap = platform::MacRunningApps(port).snapshot();
    ASSERT_TRUE(snap.present());
    EXPECT_EQ(*snap.apps, (std::vector<RunningApp>{{"com.example.a", "A", std::nullopt},
                                                   {std::nullopt, "self", "/usr/bin/self"}}));

    const auto failing = platform::ScriptedRunningAppsPort::failing();
    EXPECT_FALSE(platform::MacRunningApps(failing).snapshot().present());
    const ThrowingPort throwing;
    EXPECT_FALSE(platform::MacRunningApps(throwing).snapshot().present());
}

// ---- the /proc port, against this process and its children ---------------

std::string self_exe() {
    // readlink returns the byte count and writes no terminating NUL, so the buffer is cut to
    // exactly n bytes.
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) throw std::runtime_error("readlink /proc/self/exe");
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// /proc/self/comm holds the kernel's short process name followed by a newline, which getline
// drops.
std::string self_comm() {
    std::ifstream in("/proc/self/comm");
    std::string line;
    std::getline(in, line);
    return line;
}

const PortApp* find_pid(const std::vector<PortApp>& apps, pid_t pid) {
    const auto it = std::find_if(apps.begin(), apps.end(), [pid](const PortApp& a) { return a.pid == pid; });
    return it == apps.end() ? nullptr : &*it;
}

// Exactly one entry must be marked as caller, and it must be this pid, with no bundle id, its name
// read from comm and its executable from /proc/self/exe.
void expect_finds_itself(const std::optional<std::vector<PortApp>>& listing) {
    ASSERT_TRUE(listing.has_value());
    const auto callers = std::count_if(listing->begin(), listing->end(), [](const PortApp& a) { return a.is_caller; });
    EXPECT_EQ(callers, 1);
    const PortApp* me = find_pid(*listing, ::getpid());
    ASSERT_NE(me, nullptr);
    EXPECT_TRUE(me->is_caller);
    EXPECT_FALSE(me->bundle_id.has_value());
    EXPECT_EQ(me->name, self_comm());
    EXPECT_EQ(me->executable, self_exe());
}

// A listing taken on another thread still marks this process as the caller, because all threads
// share one pid.
TEST(ProcRunningAppsPort, FindsItselfOnAnyThread) {
    const platform::ProcRunningAppsPort port;
    expect_finds_itself(port.list());
    std::optional<std::vector<PortApp>> from_thread;
    std::thread([&] { from_thread = port.list(); }).join();
    expect_finds_itself(from_thread);
}

// A /bin/sleep child with exactly the given environment, killed and reaped
// when the test ends.
struct SleepChild : testutil::Program {
    explicit SleepChild(std::vector<std::string> env) : Program("/bin/sleep", {"30"}, std::move(env)) {}
};

// The Uid line lists the real uid first; stoul skips the leading whitespace and stops at the next
// tab, so the real uid is what gets parsed.
std::optional<uid_t> real_uid_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
    }
    return std::nullopt;
}

// Only children whose environment defines exactly DISPLAY or WAYLAND_DISPLAY are listed. Variables
// that merely contain the word, and an empty environment, keep a child out.
TEST(ProcRunningAppsPort, ListsOnlyProcessesWithADisplay) {
    const SleepChild x11({"DISPLAY=:99", "LANG=C"});
    const SleepChild wayland({"WAYLAND_DISPLAY=wayland-7"});
    const SleepChild plain({"LANG=C", "XDISPLAY=:1", "NOT_DISPLAY=:2"});
    const SleepChild empty({});

    const auto listing = platform::ProcRunningAppsPort().list();
    ASSERT_TRUE(listing.has_value());
    for (const pid_t pid : {x11.pid(), wayland.pid()}) {
        const PortApp* child = find_pid(*listing, pid);
        ASSERT_NE(child, nullptr) << pid;
        EXPECT_FALSE(child->is_caller);
        EXPECT_EQ(child->name, "sleep");
        ASSERT_TRUE(child->executable.has_value());
        EXPECT_TRUE(child->executable->starts_with('/'));
        EXPECT_TRUE(child->executable->ends_with("/sleep"));
    }
    EXPECT_EQ(find_pid(*listing, plain.pid()), nullptr);
    EXPECT_EQ(find_pid(*listing, empty.pid()), nullptr);

    // A process of another user is never listed.
    if (const auto init_uid = real_uid_of(1); init_uid && *init_uid != ::getuid()) {
        EXPECT_EQ(find_pid(*listing, 1), nullptr);
    }
}

TEST(MacRunningApps, LiveSnapshotHoldsThisProcessAndWorksOnTwoThreadsAtOnce) {
    const platform::MacRunningApps source;
    // This process is recognised by an entry that has no bundle id and whose executable matches
    // /proc/self/exe.
    auto holds_self = [exe = self_exe()](const AppsSnapshot& snap) {
        return snap.present() && std::any_of(snap.apps->begin(), snap.apps->end(), [&](const RunningApp& a) {
                   return !a.bundle_id && a.executable == exe;
               });
    };
    AppsSnapshot a;
    AppsSnapshot b;
    // Two snapshots taken at the same moment on separate threads must each still hold this
    // process, as must a third taken afterwards on the test's own thread.
    std::thread ta([&] { a = source.snapshot(); });
    std::thread tb([&] { b = source.snapshot(); });
    ta.join();
    tb.join();
    EXPECT_TRUE(holds_self(a));
    EXPECT_TRUE(holds_self(b));
    EXPECT_TRUE(holds_self(source.snapshot()));
}

}  // namespace
