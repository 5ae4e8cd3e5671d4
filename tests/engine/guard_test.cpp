// The running-application guard: the verdict for one item and the label of
// the application that blocks it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"
#include "engine/guard.hpp"
#include "support/running_app.hpp"

namespace {

using engine::AppsSnapshot;
using engine::CategoryId;
using engine::GuardVerdict;
using engine::RunningApp;
using engine::catalog::app_label;
using engine::catalog::guard_verdict;
using engine::catalog::spec;

using Opt = std::optional<std::string>;
const Opt none = std::nullopt;

using testutil::app;

// Builds a running application that carries only a bundle identifier, with no localized name and
// no executable path.
RunningApp id(const std::string& bundle_id) { return app(bundle_id); }

// Shorthands for the three verdict kinds, so each table row can state its expectation compactly.
const GuardVerdict clear = GuardVerdict::clear();
const GuardVerdict unknown = GuardVerdict::unknown();
GuardVerdict running(const std::string& label) { return GuardVerdict::running(label); }

// Renders a verdict as readable text for failure messages, with the blocking label shown for
// Running.
std::string text(const GuardVerdict& v) {
    switch (v.kind) {
        case GuardVerdict::Kind::Clear: return "Clear";
        case GuardVerdict::Kind::Unknown: return "Unknown";
        case GuardVerdict::Kind::Running: return "Running(" + v.label + ")";
    }
    // Keeps the function returning something if `kind` ever holds a value outside the three
    // enumerators.
    return "?";
}

// Every test path is built from this home plus a category root and an item name, so expected paths
// stay predictable.
const std::string HOME = "/Users/me";

// An empty list and an absent list differ. With an empty list nothing can block, so every category
// is clear. With no list, only categories whose guard kind is None can still be cleared, and the
// rest stay unknown.
TEST(GuardVerdict, AbsentAndEmptySnapshots) {
    const auto absent = AppsSnapshot::absent();
    const auto empty = AppsSnapshot::of({});
    for (CategoryId c : engine::ALL_CATEGORIES) {
        const auto& s = spec(c);
        // Uses the category's first root so the item sits where that category would really find
        // it.
        const std::string path = HOME + "/" + std::string(s.roots[0].rel) + "/item";
        EXPECT_EQ(guard_verdict(s, "item", path, empty), clear) << engine::category_name(c);
        const GuardVerdict want = s.guard.kind == engine::AppGuard::Kind::None ? clear : unknown;
        EXPECT_EQ(guard_verdict(s, "item", path, absent), want) << engine::category_name(c);
    }
    // The absent-list verdict follows the category, not the path: Xcode categories stay unknown
    // even for an item under Library/Caches.
    const std::string caches = HOME + "/Library/Caches/x";
    EXPECT_EQ(guard_verdict(spec(CategoryId::UserCaches), "x", caches, absent), unknown);
    EXPECT_EQ(guard_verdict(spec(CategoryId::XcodeDerivedData), "x", caches, absent), unknown);
    EXPECT_EQ(guard_verdict(spec(CategoryId::XcodeDeviceSupport), "x", caches, absent), unknown);
    EXPECT_EQ(guard_verdict(spec(CategoryId::XcodeSimCaches), "x", caches, absent), unknown);
    // NpmCache has no guard, so an absent list still leaves it clear.
    EXPECT_EQ(guard_verdict(spec(CategoryId::NpmCache), "_cacache", HOME + "/.npm/_cacache", absent), clear);
    // Without a list even a program inside the item cannot be seen.
    EXPECT_EQ(guard_verdict(spec(CategoryId::XdgCache), "tool", HOME + "/.cache/tool", absent), clear);
}

// One table row, naming the category, the item name, the running list and the expected verdict.
struct Case {
    CategoryId category;
    std::string name;
    std::vector<RunningApp> apps;
    GuardVerdict verdict;
    std::string path = {};  // derived from the category's first root when empty
};

// Runs each row against a list built with AppsSnapshot::of, so every row here sees a taken,
// trusted list, never an absent one.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        const auto& s = spec(c.category);
        // With no explicit path, the item is placed under the category's first root, for example
        // HOME + "/Library/Caches/com.example.running".
        const std::string path = c.path.empty() ? HOME + "/" + std::string(s.roots[0].rel) + "/" + c.name : c.path;
        const auto got = guard_verdict(s, c.name, path, AppsSnapshot::of(c.apps));
        EXPECT_EQ(got, c.verdict) << engine::category_name(c.category) << " item \"" << c.name << "\" at " << path
                                  << ": got " << text(got) << ", want " << text(c.verdict);
    }
}

// Name matching is case-insensitive and works on dot-separated parts. Take the identifier
// "com.example.running". The item "com.example" matches because it stops at a dot. "com.exam" does
// not, because it stops inside a part. "running" matches as the last part, while "example" is a
// middle part and does not. Extra text after the identifier only matches when it starts with a
// dot.
TEST(GuardVerdict, ByItemName) {
    const auto U = CategoryId::UserCaches;
    const std::vector<RunningApp> r{id("com.example.running")};
    const auto blocked = running("com.example.running");
    check({
        {U, "com.example.running", r, blocked},
        {U, "COM.EXAMPLE.Running", r, blocked},
        {U, "com.example.running.helper", r, blocked},  // the item continues the identifier
        {U, "com.example.running.", r, blocked},
        {U, "com.example", r, blocked},  // the identifier continues the item
        {U, "com", r, blocked},
        {U, "running", r, blocked},  // the identifier's last part
        {U, "Running", r, blocked},
        {U, "com.example.runningx", r, clear},
        {U, "com.example.running-helper", r, clear},
        {U, "com.exam", r, clear},
        {U, "example", r, clear},
        {U, "example.running", r, clear},
        {U, "", r, clear},
        // An identifier without a dot is its own last part.
        {U, "tool", {id("Tool")}, running("Tool")},
        // The localized name, with or without an identifier.
        {U, "slack", {app(none, "Slack")}, running("Slack")},
        {U, "Slack", {app("com.tinyspeck.slackmacgap", "Slack")}, running("com.tinyspeck.slackmacgap")},
        {U, "x", {app("", "X")}, running("X")},
        {U, "", {app("", "")}, clear},
        {U, "other", {app("com.example.running", "Running App")}, clear},
        // The first application that matches names the block.
        {U, "running", {id("org.unrelated"), id("org.one.running"), id("com.two.running")}, running("org.one.running")},
    });
}

// For Xcode, browser and simulator categories, only a whole identifier from a fixed list counts,
// compared without regard to case. The item name is ignored, so "anything" is blocked just like
// "App-abcdef". Longer or shorter identifiers and localized names never match.
TEST(GuardVerdict, ByBundleIdentifierList) {
    const auto D = CategoryId::XcodeDerivedData;
    const auto S = CategoryId::XcodeSimCaches;
    const std::vector<RunningApp> xcode{id("com.example.running"), id("com.apple.dt.Xcode")};
    const std::vector<RunningApp> sim{id("com.apple.iphonesimulator")};
    check({
        {D, "App-abcdef", xcode, running("com.apple.dt.Xcode")},
        {D, "anything", xcode, running("com.apple.dt.Xcode")},
        {D, "x", {id("COM.APPLE.DT.XCODE")}, running("COM.APPLE.DT.XCODE")},
        {D, "x", sim, clear},
        {S, "x", sim, running("com.apple.iphonesimulator")},
        {S, "y", xcode, running("com.apple.dt.Xcode")},
        {CategoryId::XcodeDeviceSupport, "17.0 (21A329)", xcode, running("com.apple.dt.Xcode")},
        {D, "x", {id("com.apple.dt.Xcode.helper"), id("com.apple.dt")}, clear},
        {D, "x", {app(none, "com.apple.dt.Xcode"), app("", "Xcode")}, clear},  // names do not count here
        {CategoryId::ChromeCache, "Default", {id("com.google.chrome")}, running("com.google.chrome")},
        {CategoryId::FirefoxCache, "p.default", {id("org.mozilla.nightly")}, running("org.mozilla.nightly")},
        {CategoryId::SwiftpmCache, "org.swift.swiftpm", {id("org.swift.swiftpm")}, clear},
        // Categories without a guard ignore identifiers and names.
        {CategoryId::NpmCache, "_cacache", {id("com.npmjs.npm"), app(none, "_cacache")}, clear},
    });
}

// An executable lies inside the item when its path, compared by components and without regard to
// case, starts with the item's path. Empty components and "." are skipped, but ".." is kept as
// text. Relative and empty executable paths never match. With no identifier or name, the label is
// the executable's file name.
TEST(GuardVerdict, ExecutableInsideTheItem) {
    const auto X = CategoryId::XdgCache;
    const std::string item = HOME + "/.cache/tool";
    // Every row passes the item path explicitly, so the executable paths above are compared
    // against exactly HOME/.cache/tool.
    check({
        {X, "tool", {app(none, none, item + "/bin/tool")}, running("tool"), item},
        {X, "tool", {app(none, "Tool", "/USERS/ME/.CACHE/TOOL/bin/run")}, running("Tool"), item},
        {X, "tool", {app(none, none, item)}, running("tool"), item},  // the item is the program
        {X, "tool", {app(none, none, "/Users//me/.cache/tool/./x")}, running("x"), item},
        {X, "tool", {app(none, none, "/Users/me/./.cache/tool/x")}, running("x"), item},
        {X, "tool", {app(none, none, "/Users/me/x/../.cache/tool/x")}, clear, item},  // ".." is not resolved
        {X, "tool", {app(none, none, HOME + "/.cache/toolbox/x")}, clear, item},
        {X, "tool", {app(none, none, HOME + "/.cache")}, clear, item},
        {X, "tool", {app(none, none, "Users/me/.cache/tool/x")}, clear, item},  // relative: no root
        {X, "tool", {app(none, none, "")}, clear, item},
        {X, "tool", {app(none, none, "/x")}, clear, "relative/tool"},
        {CategoryId::NpmCache, "_cacache", {app("dev.tool", none, HOME + "/.npm/_cacache/t")}, running("dev.tool"), {}},
        {CategoryId::Trash, "Old.app", {app(none, "Old", HOME + "/.Trash/Old.app/Contents/MacOS/Old")}, running("Old"),
         {}},
        // Found in any order before the guard's own rule, for every guard kind.
        {CategoryId::XcodeDerivedData, "D",
         {id("com.apple.dt.Xcode"), app(none, "Builder", HOME + "/Library/Developer/Xcode/DerivedData/D/b")},
         running("Builder"), {}},
        {CategoryId::UserCaches, "com.example.running",
         {id("com.example.running"), app(none, "Helper", HOME + "/Library/Caches/com.example.running/h")},
         running("Helper"), {}},
    });
}

// A list that was taken but not trusted (absent, its programs kept aside):
// a program running from inside an item blocks it in every category; the
// rest of the list decides nothing, so guarded items stay unknown.
TEST(GuardVerdict, UntrustedListStillSeesProgramsInsideItems) {
    // Builds an absent snapshot and then fills its untrusted list. The list was taken, but it may
    // only be used for the inside-the-item test.
    const auto untrusted = [](std::vector<RunningApp> apps) {
        AppsSnapshot s = AppsSnapshot::absent();
        s.untrusted = std::move(apps);
        return s;
    };
    // Checks every category, guarded or not, so the inside-the-item rule is shown to hold
    // regardless of guard kind.
    for (CategoryId c : engine::ALL_CATEGORIES) {
        const auto& s = spec(c);
        const std::string item = HOME + "/" + std::string(s.roots[0].rel) + "/item";
        // What the verdict falls back to when no program runs inside the item: clear without a
        // guard, unknown with one, as for an absent list.
        const GuardVerdict otherwise = s.guard.kind == engine::AppGuard::Kind::None ? clear : unknown;
        // Each row pairs a description with its snapshot and expected verdict, so a failure
        // message names the row.
        const struct {
            const char* what;
            AppsSnapshot snapshot;
            GuardVerdict want;
        } rows[] = {
            {"a program inside", untrusted({app(none, "Tool", item + "/bin/tool")}), running("Tool")},
            {"the program is the item", untrusted({app(none, none, item)}), running("item")},
            {"the first program inside names it",
             untrusted({app(none, "Far", HOME + "/x"), app(none, "One", item + "/a"), app(none, "Two", item + "/b")}),
             running("One")},
            {"a program elsewhere", untrusted({app(none, "Tool", HOME + "/.cache/other/tool")}), otherwise},
            {"a program beside it", untrusted({app(none, "Tool", item + "x/tool")}), otherwise},
            {"identifiers and names only", untrusted({id("com.apple.dt.Xcode"), app(none, "item")}), otherwise},
        };
        // The item is always named "item" here, so the identifier-and-name row would block by name
        // if untrusted names were consulted.
        for (const auto& r : rows) {
            const auto got = guard_verdict(s, "item", item, r.snapshot);
            EXPECT_EQ(got, r.want) << engine::category_name(c) << ", " << r.what << ": got " << text(got);
        }
    }
}

// The label prefers the identifier, then the localized name, then the executable's last path
// component, treating empty strings like missing ones. Control characters and bidirectional marks
// become "?". Invalid bytes become the replacement character. A trailing slash or "." is skipped,
// but ".." or nothing left gives the fixed fallback label.
TEST(AppLabel, IdentifierThenNameThenFileName) {
    struct LabelCase {
        RunningApp app;
        std::string label;
    };
    const LabelCase cases[] = {
        {app("com.example.running", "Running", "/x/run"), "com.example.running"},
        {app("com.evil\x1b[31m\xe2\x80\xae", "n"), "com.evil?[31m?"},
        {app("", "이름\xe2\x81\xa6"), "이름?"},
        {app(none, "Tab\there"), "Tab?here"},
        {app("", "", "/Applications/Foo.app/Contents/MacOS/Foo\n"), "Foo?"},
        {app(none, none, "/opt/\xff" "bin"), "\xef\xbf\xbd" "bin"},
        {app(none, none, "/a/b/"), "b"},
        {app(none, none, "tool"), "tool"},
        {app(none, none, "/"), "이름 없는 앱"},
        {app(none, none, ""), "이름 없는 앱"},
        {app(none, none, "/a/.."), "이름 없는 앱"},
        {app(none, none, "/a/."), "a"},
        {app(none, none, "./"), "이름 없는 앱"},
        {app(none, none, none), "이름 없는 앱"},
        {app("", "", none), "이름 없는 앱"},
    };
    // Streams the expected label on failure so the failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(app_label(c.app), c.label) << c.label;
}

}  // namespace
