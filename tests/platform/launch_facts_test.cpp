// The launch facts of this process and the scripted port.
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/launch_facts.hpp"

namespace {

using ports::LaunchFacts;
using ports::Signing;

// readlink does not add a terminator, so the returned length n bounds the string. Failure or an
// empty result gives an empty string, which the caller asserts against.
std::string own_exe() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

// On Linux the port reports the executable's directory as the bundle path, no bundle id, the real
// parent pid and Signing::Other. launch_info then classifies the run as NotBundle, with no bundle.
TEST(LaunchFacts, LinuxFactsAreHonest) {
    const auto f = platform::ProcLaunchFactsPort().facts();
    const std::string exe = own_exe();
    ASSERT_FALSE(exe.empty());
    ASSERT_TRUE(f.bundle_path);
    // rfind('/') finds the last slash; "/a/b/exe" gives "/a/b".
    EXPECT_EQ(*f.bundle_path, exe.substr(0, exe.rfind('/')));
    EXPECT_FALSE(f.bundle_id);
    EXPECT_EQ(f.parent_pid, static_cast<std::int32_t>(::getppid()));
    EXPECT_EQ(f.signing, Signing::Other);

    // So this build classifies itself as not being a bundle.
    const auto info = platform::launch_info();
    EXPECT_EQ(ports::launch_kind_text(info.kind), "NotBundle");
    EXPECT_FALSE(info.bundle);
}

TEST(LaunchFacts, ExecutableDir) {
    // executable_dir keeps what precedes the last slash. A file at the root gives "/", and a name
    // without a slash, or empty input, gives nullopt.
    EXPECT_EQ(platform::executable_dir("/usr/local/bin/vorlix"), std::optional<std::string>("/usr/local/bin"));
    EXPECT_EQ(platform::executable_dir("/vorlix"), std::optional<std::string>("/"));
    EXPECT_EQ(platform::executable_dir("vorlix"), std::nullopt);
    EXPECT_EQ(platform::executable_dir(""), std::nullopt);
}

// The scripted port returns its facts unchanged. Parent pid 1 with a bundle id gives Bundle with
// the signing kind, and another parent gives FromTerminal. An AppTranslocation path gives
// Translocated with no bundle, and no bundle id gives NotBundle.
TEST(LaunchFacts, TheScriptedPortDrivesEveryKind) {
    const std::string app = "/Applications/Vorlix.app";
    struct Case {
        LaunchFacts facts;
        const char* kind;
        std::optional<std::string> bundle;
    };
    const std::vector<Case> cases = {
        {{app, "io.vorlix.app", 1, Signing::Team}, "Bundle(Team)", app},
        {{app, "io.vorlix.app", 1, Signing::AdHoc}, "Bundle(AdHoc)", app},
        {{app, "io.vorlix.app", 1, Signing::Other}, "Bundle(Other)", app},
        {{app, "io.vorlix.app", 777, Signing::Team}, "FromTerminal", app},
        {{"/private/var/folders/a/AppTranslocation/b/d/Vorlix.app", "io.vorlix.app", 1, Signing::Team},
         "Translocated", std::nullopt},
        {{"/usr/local/bin", std::nullopt, 1, Signing::Other}, "NotBundle", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const platform::ScriptedLaunchFactsPort port(c.facts);
        EXPECT_EQ(port.facts(), c.facts);
        const auto info = platform::launch_info(port);
        EXPECT_EQ(ports::launch_kind_text(info.kind), c.kind);
        EXPECT_EQ(info.bundle, c.bundle);
    }
}

}  // namespace
