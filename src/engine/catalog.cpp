/*
 * Defines the fixed table of clean categories and the rules the engine checks names and
 * home-relative paths against. Each CategorySpec lists its roots. Each root carries a RootPick
 * that says which names directly under it belong to the category: all of them, only the listed
 * ones, or all but skipped names and prefixes. Each spec also has an AppGuard for the running apps
 * that matter. DENY_LIST holds paths that is_denied refuses on, above or below, and compile-time
 * checks tie every catalog row's position to its id.
 */
#include "engine/catalog.hpp"

#include <stdexcept>

namespace engine {

namespace {

using std::string_view;

using Kind = RootPick::Kind;
using GuardKind = AppGuard::Kind;

// Pick-rule and guard lists. Every span in the catalog points into one of
// these arrays, so the whole catalog is built at compile time.

constexpr string_view USER_CACHES_SKIP_NAMES[] = {
    "Homebrew",      "pip",          "go-build",       "org.swift.swiftpm", "Yarn",
    "pnpm",          "CocoaPods",    "ms-playwright",  "Google",            "Firefox",
    "CloudKit",      "FamilyCircle", "Animoji",        "GameKit",           "GeoServices",
    "PassKit",       "familycircled", "askpermissiond", "AudioUnitCache",   "TemporaryItems",
    "pypoetry",      "vorlix",
};
// Several skipped names (Homebrew, pip, go-build, org.swift.swiftpm, Yarn, pnpm, CocoaPods,
// ms-playwright, Google, Firefox) are the items other categories take from Library/Caches, or the
// parents of their roots, so skipping them keeps those items out of the general cache row. The
// count is pinned here, so changing the list without changing this number stops the build.
static_assert(std::size(USER_CACHES_SKIP_NAMES) == 22);
// A name starting with any of these prefixes, in any ASCII case, is skipped as well;
// "com.apple.Safari" is one example.
constexpr string_view USER_CACHES_SKIP_PREFIXES[] = {"com.apple.", APP_BUNDLE_ID};

// DiagnosticReports is skipped under Library/Logs because USER_LOGS_ROOTS gives it a root of its
// own with all(), so its entries are picked one by one from that second root.
constexpr string_view USER_LOGS_SKIP_NAMES[] = {"DiagnosticReports"};
constexpr string_view NPM_NAMES[] = {"_cacache", "_logs"};
constexpr string_view YARN_NAMES[] = {"Yarn"};
constexpr string_view PNPM_SKIP_NAMES[] = {"dlx"};
constexpr string_view HOMEBREW_NAMES[] = {"Homebrew"};
constexpr string_view PIP_NAMES[] = {"pip"};
constexpr string_view GO_BUILD_NAMES[] = {"go-build"};
constexpr string_view SWIFTPM_NAMES[] = {"org.swift.swiftpm"};
constexpr string_view COCOAPODS_NAMES[] = {"CocoaPods"};
// From .cargo, only these subfolders of registry and git are picked; the cargo bin and config
// paths stay in DENY_LIST.
constexpr string_view CARGO_REGISTRY_NAMES[] = {"cache", "src"};
constexpr string_view CARGO_GIT_NAMES[] = {"db", "checkouts"};
constexpr string_view PUB_CACHE_NAMES[] = {"hosted", "git"};
constexpr string_view XDG_SKIP_NAMES[] = {"huggingface"};
constexpr string_view SIM_DEVICES_NAMES[] = {"Devices"};
constexpr string_view GO_MOD_NAMES[] = {"mod"};
constexpr string_view PNPM_STORE_NAMES[] = {"store"};

constexpr string_view XCODE_APPS[] = {"com.apple.dt.Xcode"};
constexpr string_view SIMULATOR_APPS[] = {"com.apple.dt.Xcode", "com.apple.iphonesimulator"};
constexpr string_view CHROME_APPS[] = {"com.google.Chrome"};
constexpr string_view FIREFOX_APPS[] = {"org.mozilla.firefox", "org.mozilla.firefoxdeveloperedition",
                                        "org.mozilla.nightly"};

// Each helper sets every field of its struct, so a pick of one kind never carries lists meant for
// another: only() fills names, rest() fills the skip lists, and apps() fills the bundle ids.
constexpr RootPick all() { return RootPick{.kind = Kind::All, .names = {}, .skip_names = {}, .skip_prefixes = {}}; }
constexpr RootPick only(std::span<const string_view> names) {
    return RootPick{.kind = Kind::Only, .names = names, .skip_names = {}, .skip_prefixes = {}};
}
constexpr RootPick rest(std::span<const string_view> skip_names, std::span<const string_view> skip_prefixes = {}) {
    return RootPick{.kind = Kind::Rest, .names = {}, .skip_names = skip_names, .skip_prefixes = skip_prefixes};
}

constexpr AppGuard no_guard() { return AppGuard{.kind = GuardKind::None, .bundle_ids = {}}; }
constexpr AppGuard by_item_name() { return AppGuard{.kind = GuardKind::ByItemName, .bundle_ids = {}}; }
constexpr AppGuard apps(std::span<const string_view> ids) { return AppGuard{.kind = GuardKind::Apps, .bundle_ids = ids}; }

constexpr RootSpec USER_CACHES_ROOTS[] = {
    {"Library/Caches", rest(USER_CACHES_SKIP_NAMES, USER_CACHES_SKIP_PREFIXES)},
};
// Both rows belong to one category, so the logs and the reports show under a single title.
constexpr RootSpec USER_LOGS_ROOTS[] = {
    {"Library/Logs", rest(USER_LOGS_SKIP_NAMES)},
    {"Library/Logs/DiagnosticReports", all()},
};
// all() picks every name directly under the root, except the two names that picks refuses under
// every kind.
constexpr RootSpec XCODE_DERIVED_DATA_ROOTS[] = {{"Library/Developer/Xcode/DerivedData", all()}};
constexpr RootSpec XCODE_DEVICE_SUPPORT_ROOTS[] = {
    {"Library/Developer/Xcode/iOS DeviceSupport", all()},
    {"Library/Developer/Xcode/watchOS DeviceSupport", all()},
    {"Library/Developer/Xcode/tvOS DeviceSupport", all()},
};
constexpr RootSpec XCODE_SIM_CACHES_ROOTS[] = {{"Library/Developer/CoreSimulator/Caches", all()}};
constexpr RootSpec NPM_ROOTS[] = {{".npm", only(NPM_NAMES)}};
// Yarn, Homebrew, pip, Go build, SwiftPM and CocoaPods share the Library/Caches root with
// UserCaches. Each takes only the one name that UserCaches skips.
constexpr RootSpec YARN_ROOTS[] = {{"Library/Caches", only(YARN_NAMES)}};
// Rest with a single skip name: every entry of pnpm's cache folder is picked except dlx.
constexpr RootSpec PNPM_ROOTS[] = {{"Library/Caches/pnpm", rest(PNPM_SKIP_NAMES)}};
constexpr RootSpec HOMEBREW_ROOTS[] = {{"Library/Caches", only(HOMEBREW_NAMES)}};
constexpr RootSpec PIP_ROOTS[] = {{"Library/Caches", only(PIP_NAMES)}};
constexpr RootSpec GO_BUILD_ROOTS[] = {{"Library/Caches", only(GO_BUILD_NAMES)}};
constexpr RootSpec SWIFTPM_ROOTS[] = {{"Library/Caches", only(SWIFTPM_NAMES)}};
constexpr RootSpec COCOAPODS_ROOTS[] = {{"Library/Caches", only(COCOAPODS_NAMES)}};
constexpr RootSpec CARGO_ROOTS[] = {
    {".cargo/registry", only(CARGO_REGISTRY_NAMES)},
    {".cargo/git", only(CARGO_GIT_NAMES)},
};
constexpr RootSpec PUB_CACHE_ROOTS[] = {{".pub-cache", only(PUB_CACHE_NAMES)}};
constexpr RootSpec PLAYWRIGHT_ROOTS[] = {{"Library/Caches/ms-playwright", all()}};
// Everything under .cache is picked except huggingface, compared in any ASCII case.
constexpr RootSpec XDG_ROOTS[] = {{".cache", rest(XDG_SKIP_NAMES)}};
constexpr RootSpec CHROME_ROOTS[] = {{"Library/Caches/Google/Chrome", all()}};
constexpr RootSpec FIREFOX_ROOTS[] = {{"Library/Caches/Firefox/Profiles", all()}};
constexpr RootSpec TRASH_ROOTS[] = {{".Trash", all()}};
// Each guide root picks one name, and the joined path (Library/Developer/CoreSimulator/Devices,
// go/pkg/mod, Library/pnpm/store) lies on or under a DENY_LIST entry, so is_denied answers true
// for it.
constexpr RootSpec SIM_DEVICES_ROOTS[] = {{"Library/Developer/CoreSimulator", only(SIM_DEVICES_NAMES)}};
constexpr RootSpec GO_MOD_ROOTS[] = {{"go/pkg", only(GO_MOD_NAMES)}};
constexpr RootSpec PNPM_STORE_ROOTS[] = {{"Library/pnpm", only(PNPM_STORE_NAMES)}};

using Group = CategoryGroup;
using Pick = DefaultPick;
using Id = CategoryId;

}  // namespace

// The order must follow the enumerators' numeric values; rows_in_id_order checks this at compile
// time, together with the CATALOG rows.
constexpr std::array<CategoryId, CATEGORY_COUNT> ALL_CATEGORIES = {
    Id::UserCaches,       Id::UserLogs,          Id::XcodeDerivedData,   Id::XcodeDeviceSupport,
    Id::XcodeSimCaches,   Id::NpmCache,          Id::YarnCache,          Id::PnpmCache,
    Id::HomebrewCache,    Id::PipCache,          Id::GoBuildCache,       Id::SwiftpmCache,
    Id::CocoapodsCache,   Id::CargoRegistry,     Id::DartPubCache,       Id::PlaywrightBrowsers,
    Id::XdgCache,         Id::ChromeCache,       Id::FirefoxCache,       Id::Trash,
    Id::GuideSimDevices,  Id::GuideGoModCache,   Id::GuidePnpmStore,
};

// Row i describes the category whose id has value i, and catalog::spec relies on that to index by
// id. Only the three Guides rows set guide_command, and only Trash sets extra_confirm.
constexpr std::array<CategorySpec, CATEGORY_COUNT> CATALOG = {{
    {.id = Id::UserCaches,
     .title = "앱 캐시",
     .note = "대부분 앱이 다시 만드는 임시 데이터입니다. 지우면 그 앱의 첫 실행이 느려지거나 다시 로그인해야 할 수 "
             "있습니다. 기본으로 꺼져 있는 항목에는 도구가 설치해 둔 실행 환경이 들어 있을 수 있어, 지우면 다시 "
             "설치해야 할 수 있습니다.",
     .guard = by_item_name(),
     .roots = USER_CACHES_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::ReverseDnsOnly,
     .group = Group::General},
    {.id = Id::UserLogs,
     .title = "로그와 진단 보고서",
     .note = "앱과 시스템이 남긴 기록과 충돌 보고서입니다. 지우면 지난 문제의 기록을 다시 볼 수 없습니다.",
     .guard = no_guard(),
     .roots = USER_LOGS_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::General},
    {.id = Id::XcodeDerivedData,
     .title = "Xcode DerivedData",
     .note = "빌드 중간물과 색인입니다. 지우면 다음 빌드가 느려집니다.",
     .guard = apps(XCODE_APPS),
     .roots = XCODE_DERIVED_DATA_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::Xcode},
    {.id = Id::XcodeDeviceSupport,
     .title = "Xcode 기기 지원 파일",
     .note = "연결했던 기기의 디버그 기호입니다. 지우면 그 기기를 다시 연결할 때 한 번 더 준비합니다. 그 OS 판을 "
             "쓰는 기기가 더 없으면 다시 만들 수 없습니다.",
     .guard = apps(XCODE_APPS),
     .roots = XCODE_DEVICE_SUPPORT_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::Xcode},
    {.id = Id::XcodeSimCaches,
     .title = "시뮬레이터 캐시",
     .note = "시뮬레이터가 다시 만드는 캐시입니다. 지우면 시뮬레이터의 첫 실행이 느려집니다.",
     .guard = apps(SIMULATOR_APPS),
     .roots = XCODE_SIM_CACHES_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::Xcode},
    {.id = Id::NpmCache,
     .title = "npm 캐시",
     .note = "npm 이 내려받은 패키지 사본과 실행 기록입니다. 지우면 다음 설치 때 다시 내려받습니다.",
     .guard = no_guard(),
     .roots = NPM_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::DevTools},
    {.id = Id::YarnCache,
     .title = "Yarn 캐시(classic)",
     .note = "Yarn classic 이 내려받은 패키지 사본입니다. 지우면 다음 설치 때 다시 내려받습니다.",
     .guard = no_guard(),
     .roots = YARN_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::DevTools},
    {.id = Id::PnpmCache,
     .title = "pnpm 캐시",
     .note = "pnpm 이 내려받은 패키지 정보 캐시입니다. 지우면 다음 설치 때 다시 내려받습니다. pnpm dlx 로 받은 "
             "도구(dlx 폴더)는 실행 중일 수 있어 건드리지 않습니다.",
     .guard = no_guard(),
     .roots = PNPM_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::DevTools},
    {.id = Id::HomebrewCache,
     .title = "Homebrew 다운로드",
     .note = "Homebrew 가 내려받은 설치 파일입니다. 지우면 다음 설치나 재설치 때 다시 내려받습니다.",
     .guard = no_guard(),
     .roots = HOMEBREW_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::DevTools},
    {.id = Id::PipCache,
     .title = "pip 캐시",
     .note = "pip 가 내려받은 패키지 사본입니다. 지우면 다음 설치 때 다시 내려받습니다.",
     .guard = no_guard(),
     .roots = PIP_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::DevTools},
    {.id = Id::GoBuildCache,
     .title = "Go 빌드 캐시",
     .note = "Go 빌드 중간물입니다. 지우면 다음 빌드가 느려집니다.",
     .guard = no_guard(),
     .roots = GO_BUILD_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::DevTools},
    {.id = Id::SwiftpmCache,
     .title = "SwiftPM 캐시",
     .note = "내려받은 Swift 패키지 저장소입니다. 지우면 다음 패키지 해석에 네트워크가 필요합니다.",
     .guard = apps(XCODE_APPS),
     .roots = SWIFTPM_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::DevTools},
    {.id = Id::CocoapodsCache,
     .title = "CocoaPods 캐시",
     .note = "CocoaPods 가 내려받은 pod 사본입니다. 지우면 다음 설치 때 다시 내려받습니다.",
     .guard = no_guard(),
     .roots = COCOAPODS_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::DevTools},
    {.id = Id::CargoRegistry,
     .title = "Cargo 레지스트리 사본",
     .note = "내려받은 crate 사본입니다. 지우면 다음 빌드에 네트워크가 필요합니다.",
     .guard = no_guard(),
     .roots = CARGO_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::DevTools},
    {.id = Id::DartPubCache,
     .title = "Dart pub 캐시",
     .note = "내려받은 Dart·Flutter 패키지입니다. 지우면 다음 패키지 받기에 네트워크가 필요합니다.",
     .guard = no_guard(),
     .roots = PUB_CACHE_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::DevTools},
    {.id = Id::PlaywrightBrowsers,
     .title = "Playwright 브라우저",
     .note = "Playwright 가 내려받은 시험용 브라우저입니다. 지우면 다시 설치해야 시험이 돕니다.",
     .guard = no_guard(),
     .roots = PLAYWRIGHT_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::DevTools},
    {.id = Id::XdgCache,
     .title = "~/.cache",
     .note = "명령행 도구들의 캐시입니다. 실행 중인 도구가 쓰는지 확인하지 못합니다. 로그인 토큰이나 내려받아 둔 "
             "실행 환경이 들어 있을 수 있어, 지우면 다시 로그인하거나 다시 설치해야 할 수 있습니다.",
     .guard = no_guard(),
     .roots = XDG_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::DevTools},
    {.id = Id::ChromeCache,
     .title = "Chrome 캐시",
     .note = "Chrome 이 프로필마다 저장해 둔 웹 자원입니다. 지우면 사이트의 첫 방문이 느려집니다. 로그인 정보와 "
             "방문 기록은 지우지 않습니다.",
     .guard = apps(CHROME_APPS),
     .roots = CHROME_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::Browsers},
    {.id = Id::FirefoxCache,
     .title = "Firefox 캐시",
     .note = "Firefox 가 프로필마다 저장해 둔 웹 자원입니다. 지우면 사이트의 첫 방문이 느려집니다. 로그인 정보와 "
             "방문 기록은 지우지 않습니다.",
     .guard = apps(FIREFOX_APPS),
     .roots = FIREFOX_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = false,
     .default_pick = Pick::On,
     .group = Group::Browsers},
    {.id = Id::Trash,
     .title = "휴지통",
     .note = "이미 버린 항목입니다. 비우면 복구할 수 없습니다.",
     .guard = no_guard(),
     .roots = TRASH_ROOTS,
     .guide_command = std::nullopt,
     .extra_confirm = true,
     .default_pick = Pick::Off,
     .group = Group::Trash},
    {.id = Id::GuideSimDevices,
     .title = "시뮬레이터 기기",
     .note = "시뮬레이터 기기와 그 안의 앱 데이터입니다. Vorlix 는 지우지 않습니다. 쓸 수 없게 된 기기는 아래 "
             "명령으로 정리합니다.",
     .guard = no_guard(),
     .roots = SIM_DEVICES_ROOTS,
     .guide_command = "xcrun simctl delete unavailable",
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::Guides},
    {.id = Id::GuideGoModCache,
     .title = "Go 모듈 캐시",
     .note = "내려받은 Go 모듈입니다. 읽기 전용으로 저장되어 Vorlix 는 지우지 않습니다. 아래 명령으로 비웁니다.",
     .guard = no_guard(),
     .roots = GO_MOD_ROOTS,
     .guide_command = "go clean -modcache",
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::Guides},
    {.id = Id::GuidePnpmStore,
     .title = "pnpm 저장소",
     .note = "pnpm 이 프로젝트와 하드링크로 나눠 쓰는 저장소입니다. Vorlix 는 지우지 않습니다. 아래 명령이 쓰지 "
             "않는 패키지만 정리합니다.",
     .guard = no_guard(),
     .roots = PNPM_STORE_ROOTS,
     .guide_command = "pnpm store prune",
     .extra_confirm = false,
     .default_pick = Pick::Off,
     .group = Group::Guides},
}};

// The size is written out, so adding an entry without raising 37 stops the build.
constexpr std::array<std::string_view, 37> DENY_LIST = {
    "Library/Keychains",
    "Library/Application Support",
    "Library/Containers",
    "Library/Group Containers",
    "Library/Mobile Documents",
    "Library/CloudStorage",
    "Library/Mail",
    "Library/Messages",
    "Library/Safari",
    "Library/Cookies",
    "Library/Preferences",
    "Library/Photos",
    "Library/Developer/CoreSimulator/Devices",
    "Library/pnpm",
    "go/pkg/mod",
    "Documents",
    "Desktop",
    "Downloads",
    "Pictures",
    "Movies",
    "Music",
    "Public",
    "Applications",
    ".ssh",
    ".gnupg",
    ".aws",
    ".kube",
    ".config",
    ".docker",
    ".rustup",
    ".ollama",
    ".cargo/bin",
    ".cargo/config",
    ".cargo/config.toml",
    ".cargo/credentials",
    ".cargo/credentials.toml",
    ".pub-cache/bin",
};

namespace {
// Checks both that the two tables agree row by row and that each id's numeric value equals its
// position; either mismatch fails the static_assert below.
constexpr bool rows_in_id_order() {
    for (std::size_t i = 0; i < CATEGORY_COUNT; ++i) {
        if (CATALOG[i].id != ALL_CATEGORIES[i] || static_cast<std::size_t>(ALL_CATEGORIES[i]) != i) return false;
    }
    return true;
}
static_assert(rows_in_id_order(), "catalog row i must carry id i");
}  // namespace

std::string_view category_name(CategoryId id) {
    switch (id) {
        case Id::UserCaches: return "user_caches";
        case Id::UserLogs: return "user_logs";
        case Id::XcodeDerivedData: return "xcode_derived_data";
        case Id::XcodeDeviceSupport: return "xcode_device_support";
        case Id::XcodeSimCaches: return "xcode_sim_caches";
        case Id::NpmCache: return "npm_cache";
        case Id::YarnCache: return "yarn_cache";
        case Id::PnpmCache: return "pnpm_cache";
        case Id::HomebrewCache: return "homebrew_cache";
        case Id::PipCache: return "pip_cache";
        case Id::GoBuildCache: return "go_build_cache";
        case Id::SwiftpmCache: return "swiftpm_cache";
        case Id::CocoapodsCache: return "cocoapods_cache";
        case Id::CargoRegistry: return "cargo_registry";
        case Id::DartPubCache: return "dart_pub_cache";
        case Id::PlaywrightBrowsers: return "playwright_browsers";
        case Id::XdgCache: return "xdg_cache";
        case Id::ChromeCache: return "chrome_cache";
        case Id::FirefoxCache: return "firefox_cache";
        case Id::Trash: return "trash";
        case Id::GuideSimDevices: return "guide_sim_devices";
        case Id::GuideGoModCache: return "guide_go_mod_cache";
        case Id::GuidePnpmStore: return "guide_pnpm_store";
    }
    // Only a value cast from outside the enumeration lands here.
    return "invalid_category";
}

std::string_view group_label(CategoryGroup group) {
    switch (group) {
        case Group::General: return "앱과 시스템";
        case Group::Xcode: return "Xcode";
        case Group::DevTools: return "개발 도구";
        case Group::Browsers: return "브라우저";
        case Group::Trash: return "버린 파일";
        case Group::Guides: return "직접 정리(안내만)";
    }
    // A value cast from outside the enumeration gets an empty label.
    return "";
}

namespace catalog {

namespace {

// A linear scan with ASCII folding, so "homebrew" matches "Homebrew".
bool any_ieq(std::span<const std::string_view> list, std::string_view name) {
    for (auto item : list) {
        if (ascii_ieq(item, name)) return true;
    }
    return false;
}

// Whether the components of `path` and those of `entry` (split at every
// "/", without further checks) agree on their common length.
bool prefix_related(std::span<const std::string_view> path, std::string_view entry) {
    // Walks the entry's components beside the path's and stops as soon as either runs out, so both
    // ancestors and descendants of an entry count as related. ["Library"] against "Library/Mail"
    // is true after one component, and ["Library","Mail","x"] is true once the entry's two
    // components are used up. ["Library","Caches"] is false at "Caches" against "Mail".
    std::size_t i = 0;
    std::size_t start = 0;
    while (i < path.size()) {
        std::size_t slash = entry.find('/', start);
        std::string_view comp = entry.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!ascii_ieq(path[i], comp)) return false;
        ++i;
        // The entry has run out while the path goes on: the path lies below the entry.
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}
}  // namespace

const CategorySpec& spec(CategoryId id) {
    // `at` turns an id cast from outside the enumeration into an exception
    // instead of a read past the table.
    return CATALOG.at(static_cast<std::size_t>(id));
}

// Accepts one directory entry name only. Empty, "." and "..", and any name holding a slash or NUL
// are refused, so the name cannot point to a parent or a deeper path.
bool is_single_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Refuses the whole path on any empty component (a leading or trailing slash, or "//"), on a dot
// name, or on a NUL. "Library/Caches" gives two parts, while "/Library" and "a/../b" give nullopt.
// The parts are views into rel, so rel must outlive them.
std::optional<std::vector<std::string_view>> split_rel(std::string_view rel) {
    if (rel.empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = rel.find('/', start);
        std::string_view comp = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (comp.empty() || comp == "." || comp == ".." || comp.find('\0') != std::string_view::npos) return std::nullopt;
        parts.push_back(comp);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool picks(const CategorySpec& spec, std::size_t root_index, std::string_view name) {
    // An out-of-range root index, an empty name, or a name that is not one component is never
    // picked.
    if (root_index >= spec.roots.size() || name.empty()) return false;
    if (!is_single_component(name)) return false;
    // These two names are refused in any case and under every kind, All included.
    if (ascii_ieq(name, ".localized") || ascii_ieq(name, ".DS_Store")) return false;
    const RootPick& pick = spec.roots[root_index].pick;
    switch (pick.kind) {
        case Kind::All:
            return true;
        case Kind::Only:
            return any_ieq(pick.names, name);
        case Kind::Rest:
            // Exact skip names are checked first, then prefixes. In USER_CACHES_ROOTS, "pip" is
            // skipped by name and "com.apple.Music" by its prefix, while a name that matches
            // neither is picked.
            if (any_ieq(pick.skip_names, name)) return false;
            for (auto prefix : pick.skip_prefixes) {
                if (ascii_istarts_with(name, prefix)) return false;
            }
            return true;
    }
    // Only a kind cast from outside the enumeration reaches this line.
    return false;
}

bool is_denied(std::string_view rel) {
    auto parts = split_rel(rel);
    // A path that split_rel refuses counts as denied.
    if (!parts) return true;
    // Relating to a single entry is enough to deny. ".cargo" is denied because it is above
    // .cargo/bin, while ".cargo/registry" matches no entry and passes.
    for (auto entry : DENY_LIST) {
        if (prefix_related(*parts, entry)) return true;
    }
    return false;
}

// Needs at least three non-empty parts separated by dots. The first part may hold only ASCII
// letters; later parts may hold letters, digits, '-' and '_'. "com.example.app" passes.
// "com.example" has only two parts, "a.b." ends in an empty part, and "x1.b.c" fails on the digit
// in its first part.
bool is_reverse_dns(std::string_view name) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = name.find('.', start);
        std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        for (char ch : part) {
            unsigned char c = static_cast<unsigned char>(ch);
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            bool digit = c >= '0' && c <= '9';
            if (count == 0 ? !letter : !(letter || digit || c == '-' || c == '_')) return false;
        }
        ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return count >= 3;
}

}  // namespace catalog
}  // namespace engine
