// The compiled-in category catalog, the deny list, and the pure functions
// that read them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ascii.hpp"

namespace engine {

// The bundle identifier this application carries. Its own cache folder under
// Library/Caches is never an item.
inline constexpr std::string_view APP_BUNDLE_ID = "io.vorlix.app";

enum class CategoryId : std::uint8_t {
    UserCaches,
    UserLogs,
    XcodeDerivedData,
    XcodeDeviceSupport,
    XcodeSimCaches,
    NpmCache,
    YarnCache,
    PnpmCache,
    HomebrewCache,
    PipCache,
    GoBuildCache,
    SwiftpmCache,
    CocoapodsCache,
    CargoRegistry,
    DartPubCache,
    PlaywrightBrowsers,
    XdgCache,
    ChromeCache,
    FirefoxCache,
    Trash,
    GuideSimDevices,
    GuideGoModCache,
    GuidePnpmStore,
};

inline constexpr std::size_t CATEGORY_COUNT = 23;

// Every category in catalog order; every walk over the catalog follows it.
extern const std::array<CategoryId, CATEGORY_COUNT> ALL_CATEGORIES;

// The serialised snake_case name ("user_caches" ...).
std::string_view category_name(CategoryId id);

struct RootPick {
    enum class Kind : std::uint8_t { All, Only, Rest };
    Kind kind = Kind::All;
    std::span<const std::string_view> names;          // Only
    std::span<const std::string_view> skip_names;     // Rest
    std::span<const std::string_view> skip_prefixes;  // Rest
};

struct RootSpec {
    std::string_view rel;  // home-relative, "/"-separated
    RootPick pick;
};

struct AppGuard {
    enum class Kind : std::uint8_t { None, ByItemName, Apps };
    Kind kind = Kind::None;
    std::span<const std::string_view> bundle_ids;  // Apps
};

enum class DefaultPick : std::uint8_t { On, Off, ReverseDnsOnly };

enum class CategoryGroup : std::uint8_t { General, Xcode, DevTools, Browsers, Trash, Guides };

// The section label of a group in the window's category list.
std::string_view group_label(CategoryGroup group);

struct CategorySpec {
    CategoryId id;
    std::string_view title;
    std::string_view note;
    AppGuard guard;
    std::span<const RootSpec> roots;
    std::optional<std::string_view> guide_command;
    bool extra_confirm = false;
    DefaultPick default_pick = DefaultPick::On;
    CategoryGroup group = CategoryGroup::General;
};

// The 23 rows, row i has id i.
extern const std::array<CategorySpec, CATEGORY_COUNT> CATALOG;

// Home-relative paths that are never cleaned.
extern const std::array<std::string_view, 37> DENY_LIST;

namespace catalog {

const CategorySpec& spec(CategoryId id);

// Whether child `name` (raw directory-entry bytes) of root `root_index` is an item.
bool picks(const CategorySpec& spec, std::size_t root_index, std::string_view name);

bool is_denied(std::string_view rel);
bool is_reverse_dns(std::string_view name);
bool is_single_component(std::string_view name);
std::optional<std::vector<std::string_view>> split_rel(std::string_view rel);

using engine::ascii_ieq;
using engine::ascii_istarts_with;

// Proves the table consistent; on failure the Korean messages, one per violation.
std::expected<void, std::vector<std::string>> validate_table(std::span<const CategorySpec> table);
// The same against a given deny list in place of DENY_LIST.
std::expected<void, std::vector<std::string>> validate_table(std::span<const CategorySpec> table,
                                                             std::span<const std::string_view> deny_list);

}  // namespace catalog
}  // namespace engine
