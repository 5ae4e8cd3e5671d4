/*
 * Checks the static category catalog against a table written as text, the deny list of
 * home-relative paths, and the pick rules deciding which entry names under a category's root
 * belong to it. Helpers flatten a row's roots and app guard to strings, so each table row states a
 * whole catalog row in one line. The later tests probe the path and name helpers the pick and deny
 * checks rest on: is_denied, is_reverse_dns, is_single_component, split_rel and the ASCII
 * case-insensitive comparisons.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"

namespace {

using namespace std::string_view_literals;
using engine::CATALOG;
using engine::CategoryGroup;
using engine::CategoryId;
using engine::DefaultPick;
using engine::DENY_LIST;
namespace catalog = engine::catalog;

// Joins items as "[a,b]"; for example {"cache","src"} gives "[cache,src]" and an empty span gives
// "[]".
std::string join_list(std::span<const std::string_view> items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ",";
        out += items[i];
    }
    return out + "]";
}

// One line per row: roots with their pick rules.
std::string describe_roots(const engine::CategorySpec& row) {
    std::string out;
    for (const auto& root : row.roots) {
        if (!out.empty()) out += "; ";
        out += root.rel;
        switch (root.pick.kind) {
            case engine::RootPick::Kind::All: out += " all"; break;
            case engine::RootPick::Kind::Only: out += " only" + join_list(root.pick.names); break;
            case engine::RootPick::Kind::Rest:
                out += " rest" + join_list(root.pick.skip_names);
                if (!root.pick.skip_prefixes.empty()) out += " prefixes" + join_list(root.pick.skip_prefixes);
                break;
        }
    }
    return out;
}

std::string describe_guard(const engine::AppGuard& guard) {
    switch (guard.kind) {
        case engine::AppGuard::Kind::None: return "none";
        case engine::AppGuard::Kind::ByItemName: return "item";
        case engine::AppGuard::Kind::Apps: return "apps" + join_list(guard.bundle_ids);
    }
    // Reached only for a guard kind outside the three cases.
    return "?";
}

// The table is in CATALOG order, and each row's id must equal its index and its place in
// ALL_CATEGORIES.
TEST(Catalog, EveryRowAsDescribed) {
    struct Row {
        std::string_view name;
        std::string_view title;
        CategoryGroup group;
        std::string_view guard;
        std::string_view roots;
        DefaultPick pick;
        std::string_view guide;  // empty: none
    };
    using G = CategoryGroup;
    using D = DefaultPick;
    const Row rows[] = {
        {"user_caches", "앱 캐시", G::General, "item",
         "Library/Caches rest[Homebrew,pip,go-build,org.swift.swiftpm,Yarn,pnpm,CocoaPods,ms-playwright,Google,"
         "Firefox,CloudKit,FamilyCircle,Animoji,GameKit,GeoServices,PassKit,familycircled,askpermissiond,"
         "AudioUnitCache,TemporaryItems,pypoetry,vorlix] prefixes[com.apple.,io.vorlix.app]",
         D::ReverseDnsOnly, ""},
        {"user_logs", "로그와 진단 보고서", G::General, "none",
         "Library/Logs rest[DiagnosticReports]; Library/Logs/DiagnosticReports all", D::On, ""},
        {"xcode_derived_data", "Xcode DerivedData", G::Xcode, "apps[com.apple.dt.Xcode]",
         "Library/Developer/Xcode/DerivedData all", D::On, ""},
        {"xcode_device_support", "Xcode 기기 지원 파일", G::Xcode, "apps[com.apple.dt.Xcode]",
         "Library/Developer/Xcode/iOS DeviceSupport all; Library/Developer/Xcode/watchOS DeviceSupport all; "
         "Library/Developer/Xcode/tvOS DeviceSupport all",
         D::On, ""},
        {"xcode_sim_caches", "시뮬레이터 캐시", G::Xcode, "apps[com.apple.dt.Xcode,com.apple.iphonesimulator]",
         "Library/Developer/CoreSimulator/Caches all", D::On, ""},
        {"npm_cache", "npm 캐시", G::DevTools, "none", ".npm only[_cacache,_logs]", D::On, ""},
        {"yarn_cache", "Yarn 캐시(classic)", G::DevTools, "none", "Library/Caches only[Yarn]", D::On, ""},
        {"pnpm_cache", "pnpm 캐시", G::DevTools, "none", "Library/Caches/pnpm rest[dlx]", D::On, ""},
        {"homebrew_cache", "Homebrew 다운로드", G::DevTools, "none", "Library/Caches only[Homebrew]", D::On, ""},
        {"pip_cache", "pip 캐시", G::DevTools, "none", "Library/Caches only[pip]", D::On, ""},
        {"go_build_cache", "Go 빌드 캐시", G::DevTools, "none", "Library/Caches only[go-build]", D::On, ""},
        {"swiftpm_cache", "SwiftPM 캐시", G::DevTools, "apps[com.apple.dt.Xcode]",
         "Library/Caches only[org.swift.swiftpm]", D::Off, ""},
        {"cocoapods_cache", "CocoaPods 캐시", G::DevTools, "none", "Library/Caches only[CocoaPods]", D::On, ""},
        {"cargo_registry", "Cargo 레지스트리 사본", G::DevTools, "none",
         ".cargo/registry only[cache,src]; .cargo/git only[db,checkouts]", D::Off, ""},
        {"dart_pub_cache", "Dart pub 캐시", G::DevTools, "none", ".pub-cache only[hosted,git]", D::Off, ""},
        {"playwright_browsers", "Playwright 브라우저", G::DevTools, "none", "Library/Caches/ms-playwright all",
         D::Off, ""},
        {"xdg_cache", "~/.cache", G::DevTools, "none", ".cache rest[huggingface]", D::Off, ""},
        {"chrome_cache", "Chrome 캐시", G::Browsers, "apps[com.google.Chrome]", "Library/Caches/Google/Chrome all",
         D::On, ""},
        {"firefox_cache", "Firefox 캐시", G::Browsers,
         "apps[org.mozilla.firefox,org.mozilla.firefoxdeveloperedition,org.mozilla.nightly]",
         "Library/Caches/Firefox/Profiles all", D::On, ""},
        {"trash", "휴지통", G::Trash, "none", ".Trash all", D::Off, ""},
        {"guide_sim_devices", "시뮬레이터 기기", G::Guides, "none", "Library/Developer/CoreSimulator only[Devices]",
         D::Off, "xcrun simctl delete unavailable"},
        {"guide_go_mod_cache", "Go 모듈 캐시", G::Guides, "none", "go/pkg only[mod]", D::Off, "go clean -modcache"},
        {"guide_pnpm_store", "pnpm 저장소", G::Guides, "none", "Library/pnpm only[store]", D::Off,
         "pnpm store prune"},
    };
    // Adding a category without adding a table row fails to compile.
    static_assert(std::size(rows) == engine::CATEGORY_COUNT);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& want = rows[i];
        const auto& row = CATALOG[i];
        SCOPED_TRACE(std::string(want.name));
        EXPECT_EQ(static_cast<std::size_t>(row.id), i);
        EXPECT_EQ(engine::ALL_CATEGORIES[i], row.id);
        EXPECT_EQ(engine::category_name(row.id), want.name);
        // spec returns a reference into CATALOG itself, so the addresses match.
        EXPECT_EQ(&catalog::spec(row.id), &row);
        EXPECT_EQ(row.title, want.title);
        EXPECT_EQ(row.group, want.group);
        EXPECT_EQ(describe_guard(row.guard), want.guard);
        EXPECT_EQ(describe_roots(row), want.roots);
        EXPECT_EQ(row.default_pick, want.pick);
        // An empty guide in the table means guide_command must be absent.
        if (want.guide.empty()) {
            EXPECT_FALSE(row.guide_command.has_value());
        } else {
            EXPECT_EQ(row.guide_command, want.guide);
        }
        // Only the trash row asks for an extra confirmation.
        EXPECT_EQ(row.extra_confirm, row.id == CategoryId::Trash);
        EXPECT_FALSE(row.note.empty());
    }
}

TEST(Catalog, NotesAsWritten) {
    EXPECT_EQ(catalog::spec(CategoryId::UserCaches).note,
              "대부분 앱이 다시 만드는 임시 데이터입니다. 지우면 그 앱의 첫 실행이 느려지거나 다시 로그인해야 할 수 "
              "있습니다. 기본으로 꺼져 있는 항목에는 도구가 설치해 둔 실행 환경이 들어 있을 수 있어, 지우면 다시 "
              "설치해야 할 수 있습니다.");
    EXPECT_EQ(catalog::spec(CategoryId::PnpmCache).note,
              "pnpm 이 내려받은 패키지 정보 캐시입니다. 지우면 다음 설치 때 다시 내려받습니다. pnpm dlx 로 받은 "
              "도구(dlx 폴더)는 실행 중일 수 있어 건드리지 않습니다.");
    EXPECT_EQ(catalog::spec(CategoryId::DartPubCache).note,
              "내려받은 Dart·Flutter 패키지입니다. 지우면 다음 패키지 받기에 네트워크가 필요합니다.");
    EXPECT_EQ(catalog::spec(CategoryId::Trash).note, "이미 버린 항목입니다. 비우면 복구할 수 없습니다.");
    EXPECT_EQ(catalog::spec(CategoryId::GuideGoModCache).note,
              "내려받은 Go 모듈입니다. 읽기 전용으로 저장되어 Vorlix 는 지우지 않습니다. 아래 명령으로 비웁니다.");
}

TEST(Catalog, GroupLabels) {
    EXPECT_EQ(engine::group_label(CategoryGroup::General), "앱과 시스템");
    EXPECT_EQ(engine::group_label(CategoryGroup::Xcode), "Xcode");
    EXPECT_EQ(engine::group_label(CategoryGroup::DevTools), "개발 도구");
    EXPECT_EQ(engine::group_label(CategoryGroup::Browsers), "브라우저");
    EXPECT_EQ(engine::group_label(CategoryGroup::Trash), "버린 파일");
    EXPECT_EQ(engine::group_label(CategoryGroup::Guides), "직접 정리(안내만)");
}

TEST(Catalog, DenyListAsWritten) {
    const std::string_view want[] = {
        "Library/Keychains", "Library/Application Support", "Library/Containers", "Library/Group Containers",
        "Library/Mobile Documents", "Library/CloudStorage", "Library/Mail", "Library/Messages", "Library/Safari",
        "Library/Cookies", "Library/Preferences", "Library/Photos", "Library/Developer/CoreSimulator/Devices",
        "Library/pnpm", "go/pkg/mod", "Documents", "Desktop", "Downloads", "Pictures", "Movies", "Music", "Public",
        "Applications", ".ssh", ".gnupg", ".aws", ".kube", ".config", ".docker", ".rustup", ".ollama", ".cargo/bin",
        ".cargo/config", ".cargo/config.toml", ".cargo/credentials", ".cargo/credentials.toml", ".pub-cache/bin",
    };
    ASSERT_EQ(DENY_LIST.size(), std::size(want));
    for (std::size_t i = 0; i < DENY_LIST.size(); ++i) EXPECT_EQ(DENY_LIST[i], want[i]) << i;
}

// The skip prefixes are checked in order, the second being the APP_BUNDLE_ID constant.
TEST(Catalog, OwnBundleIdIsSkipped) {
    const auto& pick = catalog::spec(CategoryId::UserCaches).roots[0].pick;
    ASSERT_EQ(pick.skip_prefixes.size(), 2u);
    EXPECT_EQ(pick.skip_prefixes[0], "com.apple.");
    EXPECT_EQ(pick.skip_prefixes[1], engine::APP_BUNDLE_ID);
}

// For this Rest root a name is picked unless it equals a skip name or starts with a skip prefix,
// both in any ASCII case; the two system entry names below are refused too though absent from the
// skip list, and "com.apple" is picked because it is shorter than the prefix.
TEST(Picks, UserCachesRoot) {
    const auto& row = catalog::spec(CategoryId::UserCaches);
    struct Case {
        std::string_view name;
        bool picked;
    };
    const Case cases[] = {
        {"com.example.running", true},
        {"com.apple.Safari", false},
        {"COM.APPLE.Safari", false},
        {"com.apple.", false},
        {"com.apple", true},  // shorter than the prefix
        {"homebrew", false},
        {"Homebrew", false},
        {"HOMEBREW", false},
        {"vorlix", false},
        {"io.vorlix.app", false},
        {"io.vorlix.app.helper", false},
        {"IO.Vorlix.App", false},
        {".DS_Store", false},
        {".ds_store", false},
        {".localized", false},
        {".LOCALIZED", false},
        {"Google", false},
        {"pnpm", false},
        {"Yarn", false},
        {"org.swift.swiftpm", false},
        {"Slack", true},
        {"\xff\xfe", true},  // raw bytes are fine
    };
    for (const auto& c : cases) EXPECT_EQ(catalog::picks(row, 0, c.name), c.picked) << c.name;
    // This row has a single root, so root index 1 picks nothing.
    EXPECT_FALSE(catalog::picks(row, 1, "Slack"));
}

// An Only rule matches whole names in any ASCII case, with no prefix matching: "_cacache2" and
// "_cach" both fail.
TEST(Picks, NpmCacheRoot) {
    const auto& row = catalog::spec(CategoryId::NpmCache);
    EXPECT_TRUE(catalog::picks(row, 0, "_cacache"));
    EXPECT_TRUE(catalog::picks(row, 0, "_logs"));
    EXPECT_TRUE(catalog::picks(row, 0, "_CACACHE"));
    EXPECT_TRUE(catalog::picks(row, 0, "_LOGS"));
    EXPECT_FALSE(catalog::picks(row, 0, "_cacache2"));
    EXPECT_FALSE(catalog::picks(row, 0, "_cach"));
    EXPECT_FALSE(catalog::picks(row, 0, "anything"));
    EXPECT_FALSE(catalog::picks(row, 1, "_cacache"));
}

// A name that is not one path component is refused under each pick kind; the last check proves
// each row still picks some ordinary name.
TEST(Picks, UnusableNamesUnderEveryRule) {
    const engine::CategorySpec* rows[] = {
        &catalog::spec(CategoryId::Trash),        // All
        &catalog::spec(CategoryId::NpmCache),     // Only
        &catalog::spec(CategoryId::XdgCache),     // Rest
    };
    const std::string_view names[] = {"", ".", "..", "a/b", "/", "_cacache/", "a\0b"sv, "_logs\0"sv};
    for (const auto* row : rows) {
        for (auto name : names) EXPECT_FALSE(catalog::picks(*row, 0, name)) << row->title << " " << name;
        EXPECT_TRUE(catalog::picks(*row, 0, row->roots[0].pick.kind == engine::RootPick::Kind::Only ? "_logs" : "x"));
    }
}

// Copies the first row and swaps in one Only root with no names, which then picks nothing, not
// even a name equal to its own rel.
TEST(Picks, EmptyOnlyListPicksNothing) {
    engine::RootPick empty_only;
    empty_only.kind = engine::RootPick::Kind::Only;
    engine::RootSpec roots[] = {{"x", empty_only}};
    engine::CategorySpec row = CATALOG[0];
    row.roots = roots;
    EXPECT_FALSE(catalog::picks(row, 0, "x"));
}

// A path is denied when it is not in normal form, when it lies at or under a deny entry, or when
// it is an ancestor of one, such as "Library", "go" or ".cargo", comparing whole components in any
// ASCII case; "Documents2" is therefore allowed and ".cargo/registry" stays allowed beside
// ".cargo/bin".
TEST(IsDenied, Cases) {
    struct Case {
        std::string_view rel;
        bool denied;
    };
    const Case cases[] = {
        {"", true},
        {"Library//Caches", true},
        {"Library/Caches/../Keychains", true},
        {"Library/Caches/..", true},
        {"./Library/Caches", true},
        {"/Library/Caches", true},
        {"Library/Caches/", true},
        {"Library/Caches\0x"sv, true},
        {"Library", true},
        {"library", true},
        {"Library/Keychains", true},
        {"library/keychains/login.keychain-db", true},
        {"LIBRARY/APPLICATION SUPPORT/x", true},
        {".cargo", true},
        {".cargo/bin", true},
        {".cargo/registry", false},
        {".cargo/registry/cache", false},
        {"go", true},
        {"go/pkg", true},
        {"go/pkg/mod/github.com/x", true},
        {"go/pkg/sumdb", false},
        {"Documents", true},
        {"Documents/a/b", true},
        {"Documents2", false},
        {"Library/Caches", false},
        {"Library/Caches/Google/Chrome", false},
        {"Library/Developer/CoreSimulator", true},
        {"Library/Developer/CoreSimulator/Caches", false},
        {".Trash", false},
        {".pub-cache", true},
        {".pub-cache/hosted", false},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog::is_denied(c.rel), c.denied) << c.rel;
}

// At least three non-empty dot-separated labels are needed; the first label takes ASCII letters
// only, later ones also digits, '-' and '_', and a non-ASCII byte or a space refuses the name.
TEST(IsReverseDns, Cases) {
    struct Case {
        std::string_view name;
        bool yes;
    };
    const Case cases[] = {
        {"com.example.running", true},
        {"org.swift.swiftpm", true},
        {"a.b.c", true},
        {"com.ex-ample.my_app.4", true},
        {"Com.Example.App", true},
        {"com.example", false},
        {"com..example", false},
        {"com.example.", false},
        {".com.example.app", false},
        {"1com.example.app", false},
        {"c0m.example.app", false},
        {"co-m.example.app", false},
        {"com.my app.x", false},
        {"com.exampl\xc3\xa9.app", false},
        {"", false},
        {"com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog::is_reverse_dns(c.name), c.yes) << c.name;
}

// A component is non-empty, not "." or "..", and holds no '/' or NUL; any other byte, including
// controls and invalid UTF-8, is accepted.
TEST(IsSingleComponent, Cases) {
    EXPECT_FALSE(catalog::is_single_component(""));
    EXPECT_FALSE(catalog::is_single_component("."));
    EXPECT_FALSE(catalog::is_single_component(".."));
    EXPECT_FALSE(catalog::is_single_component("a/b"));
    EXPECT_FALSE(catalog::is_single_component("a\0"sv));
    EXPECT_TRUE(catalog::is_single_component("..."));
    EXPECT_TRUE(catalog::is_single_component(".a"));
    EXPECT_TRUE(catalog::is_single_component(" "));
    EXPECT_TRUE(catalog::is_single_component("\n\x01"));
    EXPECT_TRUE(catalog::is_single_component("\xff"));
}

// split_rel returns the components, or nothing for an empty or absolute path, a trailing or
// doubled slash, a "." or ".." component, or an embedded NUL.
TEST(SplitRel, Cases) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(catalog::split_rel("Library/Caches"), (V{"Library", "Caches"}));
    EXPECT_EQ(catalog::split_rel(".npm"), (V{".npm"}));
    EXPECT_EQ(catalog::split_rel("a/.b/c d"), (V{"a", ".b", "c d"}));
    const std::string_view unclean[] = {"", "/", "/a", "a/", "a//b", "./a", "a/.", "a/../b", "..", "a/b\0"sv};
    for (auto rel : unclean) EXPECT_FALSE(catalog::split_rel(rel).has_value()) << rel;
}

// Only A-Z and a-z fold; '[' and '{' differ by 0x20 like a letter pair but stay unequal, and
// strings of different length never match.
TEST(AsciiCompare, OnlyAsciiLettersFold) {
    EXPECT_TRUE(catalog::ascii_ieq("ABC-xyz", "abc-XYZ"));
    EXPECT_FALSE(catalog::ascii_ieq("[", "{"));              // 0x5B vs 0x7B: not letters
    EXPECT_FALSE(catalog::ascii_ieq("\xc3\x89", "\xc3\xa9"));  // É vs é: no Unicode folding
    EXPECT_FALSE(catalog::ascii_ieq("abc", "ab"));
    // istarts_with needs the text to be at least as long as the prefix, so "com" fails against
    // "com.apple.".
    EXPECT_TRUE(catalog::ascii_istarts_with("Com.Apple.x", "com.apple."));
    EXPECT_FALSE(catalog::ascii_istarts_with("com", "com.apple."));
}

}  // namespace
