// Launch classification over a table of facts.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/launch.hpp"

namespace {

using ports::LaunchFacts;
using ports::Signing;

// The expected kind is in its text form, and the expected bundle path is nullopt whenever no path
// is kept.
struct Case {
    const char* name;
    LaunchFacts facts;
    const char* kind;
    std::optional<std::string> bundle;
};

// With the defaults (an identifier, parent 1 and Team signing), an absolute ".app" path classifies
// as Bundle(Team). Each case overrides only what it tests.
LaunchFacts facts(std::optional<std::string> path, std::optional<std::string> id = "io.vorlix.app", int parent = 1,
                  Signing signing = Signing::Team) {
    return LaunchFacts{std::move(path), std::move(id), parent, signing};
}

// The kept bundle path is the input verbatim, with separators and dots unnormalised. It must be
// absolute, end in a lower-case ".app" with a name before it, and not end in "..". It also needs a
// non-empty identifier. An exact, case-sensitive AppTranslocation component gives Translocated
// with no path, whatever the parent. Any parent other than 1, including -1, gives FromTerminal and
// keeps the path.
TEST(ClassifyLaunch, Table) {
    const std::string app = "/Applications/Vorlix.app";
    const std::string moved = "/private/var/folders/xy/T/AppTranslocation/1234-ABCD/d/Vorlix.app";
    const std::vector<Case> cases = {
        {"a team-signed bundle started by launchd", facts(app), "Bundle(Team)", app},
        {"ad hoc", facts(app, "io.vorlix.app", 1, Signing::AdHoc), "Bundle(AdHoc)", app},
        {"other signing", facts(app, "io.vorlix.app", 1, Signing::Other), "Bundle(Other)", app},
        {"started from a shell", facts(app, "io.vorlix.app", 4242), "FromTerminal", app},
        {"translocated", facts(moved), "Translocated", std::nullopt},
        {"translocated from a shell", facts(moved, "io.vorlix.app", 4242), "Translocated", std::nullopt},
        {"a trailing separator", facts(app + "/"), "Bundle(Team)", app + "/"},
        {"repeated separators and dots", facts("//Applications/./Vorlix.app//."), "Bundle(Team)",
         "//Applications/./Vorlix.app//."},
        {"a plain executable's directory", facts("/usr/local/bin", std::nullopt, 4242, Signing::Other), "NotBundle",
         std::nullopt},
        {"no identifier", facts(app, std::nullopt), "NotBundle", std::nullopt},
        {"an empty identifier", facts(app, ""), "NotBundle", std::nullopt},
        {"a relative path", facts("Applications/Vorlix.app"), "NotBundle", std::nullopt},
        {"no path", facts(std::nullopt), "NotBundle", std::nullopt},
        {"an empty path", facts(""), "NotBundle", std::nullopt},
        {"the root", facts("/"), "NotBundle", std::nullopt},
        {"upper-case extension", facts("/Applications/Tool.APP"), "NotBundle", std::nullopt},
        {"a name that is only the extension", facts("/Applications/.app"), "NotBundle", std::nullopt},
        {"another extension after app", facts("/Applications/Tool.app.zip"), "NotBundle", std::nullopt},
        {"a parent reference last", facts("/Applications/Tool.app/.."), "NotBundle", std::nullopt},
        {"a parent reference inside", facts("/x/../Tool.app"), "Bundle(Team)", "/x/../Tool.app"},
        {"a component only resembling translocation", facts("/x/AppTranslocations/Tool.app"), "Bundle(Team)",
         "/x/AppTranslocations/Tool.app"},
        {"translocation matched exactly", facts("/x/apptranslocation/Tool.app"), "Bundle(Team)",
         "/x/apptranslocation/Tool.app"},
        {"a dotted name with app extension", facts("/A/My.Tool.app"), "Bundle(Team)", "/A/My.Tool.app"},
        {"a hidden bundle", facts("/A/..app"), "Bundle(Team)", "/A/..app"},
        {"a negative parent is not launchd", facts(app, "io.vorlix.app", -1), "FromTerminal", app},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = app::classify_launch(c.facts);
        // Kinds are compared by text, which also covers the signing of a bundle.
        EXPECT_EQ(ports::launch_kind_text(info.kind), c.kind);
        EXPECT_EQ(info.bundle, c.bundle);
    }
}

// A bundle's text names its signing in parentheses, and the other kinds are the bare name.
TEST(ClassifyLaunch, KindTextForm) {
    using K = ports::LaunchKind::Kind;
    EXPECT_EQ(ports::launch_kind_text(ports::LaunchKind::of(K::Unknown)), "Unknown");
    EXPECT_EQ(ports::launch_kind_text(ports::LaunchKind::of(K::NotBundle)), "NotBundle");
    EXPECT_EQ(ports::launch_kind_text(ports::LaunchKind::of(K::FromTerminal)), "FromTerminal");
    EXPECT_EQ(ports::launch_kind_text(ports::LaunchKind::of(K::Translocated)), "Translocated");
    EXPECT_EQ(ports::launch_kind_text(ports::LaunchKind::bundle(Signing::AdHoc)), "Bundle(AdHoc)");
}

}  // namespace
