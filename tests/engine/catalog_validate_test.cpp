/*
 * Checks catalog::validate_table against a copy of the built-in category table that each test
 * breaks in one place, matching the exact list of rule-tagged messages it returns. Table holds the
 * copied rows and owns all storage that replaced spans point into, so rows stay valid for the
 * whole test. Helpers like only, rest and set_roots build replacement root specs, and messages
 * runs the validator with the built-in deny list or a given one. Tests are grouped by rule number,
 * and the last test fixes the order in which messages from different rules appear.
 */
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog.hpp"

namespace {

using namespace std::string_view_literals;
using engine::CATALOG;
using engine::CategoryId;
using engine::CategorySpec;
using engine::RootPick;
using engine::RootSpec;
using Strings = std::vector<std::string>;
namespace catalog = engine::catalog;

// A copy of the built-in table that a test can break in one place; the
// storage for replaced lists lives as long as the table.
class Table {
public:
    // Built from CATALOG, so an untouched Table must validate with no messages.
    std::vector<CategorySpec> rows{CATALOG.begin(), CATALOG.end()};

    // Finds a row by id rather than by index, so tests still work when rows have been swapped;
    // throws logic_error when no row has that id.
    CategorySpec& row(CategoryId id) {
        for (auto& r : rows) {
            if (r.id == id) return r;
        }
        throw std::logic_error("no such row");
    }

    // Keeps the list in a deque so the returned span stays valid: emplace_back on a deque never
    // moves earlier vectors, whose buffers the earlier spans point into.
    std::span<const std::string_view> list(std::initializer_list<std::string_view> items) {
        return names_.emplace_back(items);
    }
    // Builds a RootPick from its four parts; Only uses names, and Rest uses skip_names and
    // skip_prefixes.
    static RootPick pick(RootPick::Kind kind, std::span<const std::string_view> names,
                         std::span<const std::string_view> skip_names, std::span<const std::string_view> skip_prefixes) {
        RootPick p;
        p.kind = kind;
        p.names = names;
        p.skip_names = skip_names;
        p.skip_prefixes = skip_prefixes;
        return p;
    }
    std::span<const std::string_view> list(std::vector<std::string_view> items) {
        return names_.emplace_back(std::move(items));
    }
    // The built-in user_caches root with one skip name taken out.
    void drop_user_caches_skip(std::string_view name) {
        // Relies on row 0 of CATALOG being user_caches with Library/Caches as its first root, so
        // removing one skip name lets that broad root reach something another row claims.
        const RootPick& builtin = CATALOG[0].roots[0].pick;
        std::vector<std::string_view> skips(builtin.skip_names.begin(), builtin.skip_names.end());
        std::erase(skips, name);
        set_roots(CategoryId::UserCaches,
                  {{"Library/Caches", pick(RootPick::Kind::Rest, {}, list(std::move(skips)), builtin.skip_prefixes)}});
    }
    RootPick all() { return pick(RootPick::Kind::All, {}, {}, {}); }
    RootPick only(std::initializer_list<std::string_view> names) {
        return pick(RootPick::Kind::Only, list(names), {}, {});
    }
    RootPick rest(std::initializer_list<std::string_view> skip, std::initializer_list<std::string_view> prefixes = {}) {
        return pick(RootPick::Kind::Rest, {}, list(skip), list(prefixes));
    }
    // The row's roots point into roots_, so the vector must live in the deque and not on the
    // caller's stack.
    void set_roots(CategoryId id, std::vector<RootSpec> roots) { row(id).roots = roots_.emplace_back(std::move(roots)); }
    // Holds built strings, such as "t/7" made by to_string, so the string_view a RootSpec keeps
    // does not dangle.
    std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

    // Returns an empty list on success; on failure it also checks that the error list is not
    // empty, so a failure with no messages cannot pass as clean.
    Strings messages(std::span<const std::string_view> deny = engine::DENY_LIST) const {
        auto result = catalog::validate_table(rows, deny);
        if (result) return {};
        EXPECT_FALSE(result.error().empty());
        return result.error();
    }

private:
    std::deque<std::vector<std::string_view>> names_;
    std::deque<std::vector<RootSpec>> roots_;
    std::deque<std::string> texts_;
};

// Narrows a message list to one rule, for tests where other rules may also fire on the same
// change.
Strings with_prefix(const Strings& all, std::string_view prefix) {
    Strings out;
    for (const auto& m : all) {
        if (m.starts_with(prefix)) out.push_back(m);
    }
    return out;
}

TEST(ValidateTable, BuiltInTableIsClean) {
    auto result = catalog::validate_table(CATALOG);
    // On failure, prints the first message so the broken rule is visible in the test log.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().front());
    EXPECT_TRUE(Table{}.messages().empty());
}

TEST(ValidateTable, IsRepeatable) {
    Table t;
    t.row(CategoryId::Trash).title = "";
    // The validator keeps no state between calls: two runs on the same broken table give the same
    // list.
    EXPECT_EQ(t.messages(), t.messages());
}

// ---- rule 0 ----

TEST(ValidateTable, DenyEntriesMustBeCleanAscii) {
    // The entry inserted at index 1 is reported first, which shows rule 0 messages follow
    // deny-list order, not the order entries were added.
    std::vector<std::string_view> deny(engine::DENY_LIST.begin(), engine::DENY_LIST.end());
    deny.insert(deny.begin() + 1, "Library/Ké");
    deny.push_back("");
    deny.push_back("a//b");
    deny.push_back("/Library");
    deny.push_back("x/..");
    EXPECT_EQ(Table{}.messages(deny), (Strings{
                                          R"([규칙 0] 금지 접두사 "Library/Ké" 가 ASCII 의 깨끗한 상대 경로가 아니다)",
                                          R"([규칙 0] 금지 접두사 "" 가 ASCII 의 깨끗한 상대 경로가 아니다)",
                                          R"([규칙 0] 금지 접두사 "a//b" 가 ASCII 의 깨끗한 상대 경로가 아니다)",
                                          R"([규칙 0] 금지 접두사 "/Library" 가 ASCII 의 깨끗한 상대 경로가 아니다)",
                                          R"([규칙 0] 금지 접두사 "x/.." 가 ASCII 의 깨끗한 상대 경로가 아니다)",
                                      }));
}

// ---- rule 1 ----

TEST(ValidateTable, EmptyTableMissesEveryId) {
    // With no rows, every id in ALL_CATEGORIES gets a missing-row message, in ALL_CATEGORIES
    // order, and no order message is added.
    auto result = catalog::validate_table(std::span<const CategorySpec>{});
    ASSERT_FALSE(result.has_value());
    Strings want;
    for (auto id : engine::ALL_CATEGORIES) {
        want.push_back("[규칙 1] " + std::string(engine::category_name(id)) + ": 표에 0번 있다(정확히 한 번이어야 한다)");
    }
    EXPECT_EQ(result.error(), want);
}

TEST(ValidateTable, DuplicateAndMissingIds) {
    Table t;
    // Row 1 is user_logs, so relabelling it gives user_caches two rows and user_logs none; both
    // counts are reported, in category order.
    t.rows[1].id = CategoryId::UserCaches;
    EXPECT_EQ(t.messages(), (Strings{
                                "[규칙 1] user_caches: 표에 2번 있다(정확히 한 번이어야 한다)",
                                "[규칙 1] user_logs: 표에 0번 있다(정확히 한 번이어야 한다)",
                            }));
}

TEST(ValidateTable, RowsOutOfOrder) {
    Table t;
    // A swap keeps every id exactly once, so only the single order message fires.
    std::swap(t.rows[5], t.rows[6]);
    EXPECT_EQ(t.messages(), (Strings{"[규칙 1] 표의 순서가 CategoryId::ALL 과 다르다"}));
}

TEST(ValidateTable, ExtraRowWithForeignId) {
    Table t;
    CategorySpec extra = t.row(CategoryId::Trash);
    // An id outside ALL_CATEGORIES gets no count message of its own and is caught only by the
    // order check.
    extra.id = static_cast<CategoryId>(99);
    // The copy was taken before this call, so it still points at the built-in Trash roots, while
    // the real Trash row gets a separate root.
    t.set_roots(CategoryId::Trash, {{"t", t.all()}});  // keep the copy's root apart from the real one
    t.rows.push_back(extra);
    EXPECT_EQ(t.messages(), (Strings{"[규칙 1] 표의 순서가 CategoryId::ALL 과 다르다"}));
}

// ---- rules 2, 3, 8 ----

TEST(ValidateTable, RowWithoutRootsStillChecksTexts) {
    Table t;
    // A row with no roots still gets its title and note checked.
    t.row(CategoryId::NpmCache).roots = {};
    t.row(CategoryId::NpmCache).title = "";
    EXPECT_EQ(t.messages(), (Strings{
                                "[규칙 2] npm_cache: 루트가 0개다(1~255개여야 한다)",
                                "[규칙 8] npm_cache: title 또는 note 가 비어 있다",
                            }));
}

TEST(ValidateTable, RootCountLimit) {
    {
        Table t;
        std::vector<RootSpec> roots;
        // 255 roots is the inclusive upper limit and passes; each path is distinct so no overlap
        // rule fires.
        for (int i = 0; i < 255; ++i) roots.push_back({t.keep("t/" + std::to_string(i)), t.all()});
        t.set_roots(CategoryId::Trash, roots);
        EXPECT_TRUE(t.messages().empty());
    }
    {
        // 256 roots: the count is reported and every root is still checked.
        Table t;
        // Each "/" root is both an unclean path and an empty Only, so all 256 roots add two
        // messages each after the single count message.
        std::vector<RootSpec> roots(256, RootSpec{"/", t.only({})});
        t.set_roots(CategoryId::Trash, roots);
        Strings want{"[규칙 2] trash: 루트가 256개다(1~255개여야 한다)"};
        for (int i = 0; i < 256; ++i) {
            want.push_back(R"([규칙 2] trash: 루트 "/" 가 깨끗한 상대 경로가 아니다)");
            want.push_back(R"([규칙 3] trash: 루트 "/" 의 Only 가 비어 있다)");
        }
        EXPECT_EQ(t.messages(), want);
    }
}

TEST(ValidateTable, UncleanRootPaths) {
    // The sv suffix keeps the embedded NUL; a plain literal would end the view at "a".
    const std::string_view paths[] = {"/", "", "Library/", "/Library", "a//b", "a/../b", "./a", "a/.", "a\0b"sv};
    for (auto path : paths) {
        Table t;
        // The second root adds the same fixed skip-name message in every loop, so only the first
        // two messages depend on the path.
        t.set_roots(CategoryId::Trash, {{path, t.only({})}, {".Trash", t.rest({""})}});
        // NUL prints as the escape \0 inside the quotes, so the expected quoting is written out
        // for that one path.
        const std::string q = path == "a\0b"sv ? R"("a\0b")" : "\"" + std::string(path) + "\"";
        EXPECT_EQ(t.messages(), (Strings{
                                    "[규칙 2] trash: 루트 " + q + " 가 깨끗한 상대 경로가 아니다",
                                    "[규칙 3] trash: 루트 " + q + " 의 Only 가 비어 있다",
                                    R"([규칙 3] trash: 건너뜀 이름 "" 가 비어 있거나 ASCII 가 아니다)",
                                }))
            << path;
    }
}

TEST(ValidateTable, OnlyNamesMustBeSingleAsciiComponents) {
    Table t;
    // "_cacache" and "_logs" are valid and not reported; the filter drops messages from other
    // rules that this change may also trigger.
    t.set_roots(CategoryId::NpmCache, {{".npm", t.only({"_cacache", ".", "..", "", "a/b", "a\0b"sv, "é", "_logs"})}});
    EXPECT_EQ(with_prefix(t.messages(), "[규칙 3]"), (Strings{
                                                        R"([규칙 3] npm_cache: Only 이름 "." 가 ASCII 단일 구성 요소가 아니다)",
                                                        R"([규칙 3] npm_cache: Only 이름 ".." 가 ASCII 단일 구성 요소가 아니다)",
                                                        R"([규칙 3] npm_cache: Only 이름 "" 가 ASCII 단일 구성 요소가 아니다)",
                                                        R"([규칙 3] npm_cache: Only 이름 "a/b" 가 ASCII 단일 구성 요소가 아니다)",
                                                        R"([규칙 3] npm_cache: Only 이름 "a\0b" 가 ASCII 단일 구성 요소가 아니다)",
                                                        R"([규칙 3] npm_cache: Only 이름 "é" 가 ASCII 단일 구성 요소가 아니다)",
                                                    }));
}

TEST(ValidateTable, SkipListsMustBeNonEmptyAscii) {
    Table t;
    // Skip names are checked before skip prefixes, and both reject empty or non-ASCII entries;
    // "huggingface" and "tmp." pass.
    t.set_roots(CategoryId::XdgCache, {{".cache", t.rest({"huggingface", "", "naïve"}, {"", "tmp.", "ü"})}});
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 3] xdg_cache: 건너뜀 이름 "" 가 비어 있거나 ASCII 가 아니다)",
                                R"([규칙 3] xdg_cache: 건너뜀 이름 "naïve" 가 비어 있거나 ASCII 가 아니다)",
                                R"([규칙 3] xdg_cache: 건너뜀 이름 "" 가 비어 있거나 ASCII 가 아니다)",
                                R"([규칙 3] xdg_cache: 건너뜀 이름 "ü" 가 비어 있거나 ASCII 가 아니다)",
                            }));
}

TEST(ValidateTable, BlankTitleOrNote) {
    struct Case {
        std::string_view title, note;
        bool fires;
    };
    // White space counts as blank, including the Unicode spaces, line separator and next-line
    // characters in the fifth case. A zero width space and an invalid byte are not white space, so
    // those rows pass.
    const Case cases[] = {
        {"   ", "note", true},
        {"title", "", true},
        {"", "", true},  // one message for the row
        {"\t\n\r\v\f", "note", true},
        {"title", "\u3000\u00a0\u2003\u2028\u0085", true},
        {" x ", " y ", false},
        {"\u200b", "note", false},  // zero width space is not white space
        {"\xff", "note", false},
    };
    for (const auto& c : cases) {
        Table t;
        t.row(CategoryId::Trash).title = c.title;
        t.row(CategoryId::Trash).note = c.note;
        EXPECT_EQ(t.messages(), c.fires ? Strings{"[규칙 8] trash: title 또는 note 가 비어 있다"} : Strings{})
            << c.title << "|" << c.note;
    }
}

TEST(ValidateTable, QuotedForm) {
    Table t;
    const std::string_view name = "a/\"\\\n\r\t\0\x1b\x7f\u0085\u200b\u202e é한\xff"sv;
    t.set_roots(CategoryId::NpmCache, {{".npm", t.only({name})}});
    EXPECT_EQ(with_prefix(t.messages(), "[규칙 3]"),
              (Strings{R"([규칙 3] npm_cache: Only 이름 "a/\"\\\n\r\t\0\u{1b}\u{7f}\u{85}\u{200b}\u{202e} é한\xff" 가 ASCII 단일 구성 요소가 아니다)"}));
}

// ---- rule 4 ----

TEST(ValidateTable, SameOnlyNameOnOneDirectory) {
    Table t;
    // Root paths and Only names are compared without case, so ".NPM"/"_CACACHE" collides with
    // npm_cache's ".npm"/"_cacache". The message uses the first row's spelling of the directory.
    t.set_roots(CategoryId::DartPubCache, {{".NPM", t.only({"_CACACHE"})}});
    EXPECT_EQ(t.messages(), (Strings{R"([규칙 4] ".npm": Only 이름 "_CACACHE" 가 npm_cache 와 dart_pub_cache 에서 겹친다)"}));
}

TEST(ValidateTable, SameOnlyNameTwiceInOneRoot) {
    Table t;
    // Two names in one root that differ only in case collide with each other, and the later
    // spelling is the one reported.
    t.set_roots(CategoryId::YarnCache, {{"Library/Caches", t.only({"Yarn", "yarn"})}});
    EXPECT_EQ(t.messages(),
              (Strings{R"([규칙 4] "Library/Caches": Only 이름 "yarn" 가 yarn_cache 와 yarn_cache 에서 겹친다)"}));
}

TEST(ValidateTable, RepeatedNameReportedAgainstFirst) {
    Table t;
    // Both later claims on "pip" are reported against the first owner, pip_cache, never against
    // each other, and each keeps its own spelling of the name.
    t.set_roots(CategoryId::GoBuildCache, {{"Library/Caches", t.only({"pip"})}});
    t.set_roots(CategoryId::SwiftpmCache, {{"library/caches", t.only({"PIP"})}});
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 4] "Library/Caches": Only 이름 "pip" 가 pip_cache 와 go_build_cache 에서 겹친다)",
                                R"([규칙 4] "Library/Caches": Only 이름 "PIP" 가 pip_cache 와 swiftpm_cache 에서 겹친다)",
                            }));
}

TEST(ValidateTable, AllRootBesideOnlyRoot) {
    Table t;
    // An All root in a directory where Only roots exist must list every Only name in skip_names;
    // All has no skip names, so each npm_cache name is reported.
    t.set_roots(CategoryId::Trash, {{".npm", t.all()}});
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 4] ".npm": npm_cache 의 Only 이름 "_cacache" 가 trash 의 skip_names 에 없다)",
                                R"([규칙 4] ".npm": npm_cache 의 Only 이름 "_logs" 가 trash 의 skip_names 에 없다)",
                            }));
}

TEST(ValidateTable, SkipPrefixesDoNotCoverOnlyNames) {
    Table t;
    // Skip names match without case, so "_LOGS" covers "_logs"; skip prefixes do not count here,
    // so "_cac" leaves "_cacache" uncovered.
    t.set_roots(CategoryId::Trash, {{".npm", t.rest({"_LOGS"}, {"_cac"})}});
    EXPECT_EQ(t.messages(),
              (Strings{R"([규칙 4] ".npm": npm_cache 의 Only 이름 "_cacache" 가 trash 의 skip_names 에 없다)"}));
}

TEST(ValidateTable, TwoBroadRootsOnOneDirectory) {
    Table t;
    // xdg_cache already has a broad root on .cache, so a second Rest root there breaks the limit
    // of one, regardless of its skip list.
    t.set_roots(CategoryId::Trash, {{".cache", t.rest({"huggingface"})}});
    EXPECT_EQ(t.messages(), (Strings{R"([규칙 4] ".cache": All/Rest 루트가 2개다(많아야 하나))"}));
}

TEST(ValidateTable, BroadRootMustSkipEveryOnlyName) {
    Table t;
    // Without "Yarn" in its skip list, the user_caches Rest root would pick yarn_cache's Only
    // target.
    t.drop_user_caches_skip("Yarn");
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 4] "Library/Caches": yarn_cache 의 Only 이름 "Yarn" 가 user_caches 의 skip_names 에 없다)",
                            }));
}

// ---- rule 5 ----

TEST(ValidateTable, RootReachingIntoAnotherRoot) {
    Table t;
    // Removing "Google" lets the broad root pick the child that leads down to chrome_cache's own
    // root.
    t.drop_user_caches_skip("Google");
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 5] user_caches 의 루트 "Library/Caches" 가 chrome_cache 의 루트 "Library/Caches/Google/Chrome" 로 가는 "Google" 를 고른다)",
                            }));
}

TEST(ValidateTable, NestedRootComparedWithoutCase) {
    Table t;
    // The nested root is found even though its path differs in case; Rest with no skips picks
    // every child, including DiagnosticReports.
    t.set_roots(CategoryId::UserLogs, {{"Library/Logs", t.rest({})}, {"library/logs/DiagnosticReports", t.all()}});
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 5] user_logs 의 루트 "Library/Logs" 가 user_logs 의 루트 "library/logs/DiagnosticReports" 로 가는 "DiagnosticReports" 를 고른다)",
                            }));
}

// ---- rule 6 ----

TEST(ValidateTable, BroadRootAboveDenyEntries) {
    Table t;
    t.set_roots(CategoryId::Trash, {{"Library", t.all()}});
    Strings want;
    for (auto entry : engine::DENY_LIST) {
        if (!entry.starts_with("Library/")) continue;
        // 8 is the length of "Library/"; the count runs up to the next slash, or to the end when
        // find returns npos. For example, "Library/Developer/CoreSimulator/Devices" has its next
        // slash at 17, giving "Developer".
        auto next = entry.substr(8, entry.find('/', 8) - 8);
        want.push_back("[규칙 6] trash: 루트 \"Library\" 가 금지 접두사 \"" + std::string(entry) + "\" 로 가는 \"" +
                       std::string(next) + "\" 를 고른다");
    }
    // Pins how many deny entries start with "Library/", so a change to the deny list shows up here
    // first.
    ASSERT_EQ(want.size(), 14u);
    EXPECT_EQ(want[12], R"([규칙 6] trash: 루트 "Library" 가 금지 접두사 "Library/Developer/CoreSimulator/Devices" 로 가는 "Developer" 를 고른다)");
    const Strings all = t.messages();
    EXPECT_EQ(with_prefix(all, "[규칙 6]"), want);
    // A broad root at Library also reaches other rows' roots, so rule 5 fires beside rule 6.
    EXPECT_FALSE(with_prefix(all, "[규칙 5] trash 의 루트 \"Library\"").empty());
}

TEST(ValidateTable, RootOnOrBelowDenyEntry) {
    Table t;
    // The deny-entry match ignores case: "documents/Old" lies below "Documents", and ".SSH" equals
    // ".ssh".
    t.set_roots(CategoryId::Trash, {{"documents/Old", t.all()}, {".SSH", t.all()}});
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 6] trash: 루트 "documents/Old" 가 금지 접두사 "Documents" 와 같거나 그 아래다)",
                                R"([규칙 6] trash: 루트 ".SSH" 가 금지 접두사 ".ssh" 와 같거나 그 아래다)",
                            }));
}

TEST(ValidateTable, NarrowRootAboveDenyEntryAndOnlyTargets) {
    std::vector<std::string_view> deny(engine::DENY_LIST.begin(), engine::DENY_LIST.end());
    // An extra deny entry below yarn_cache's Only target "Yarn" makes a narrow built-in row fail
    // rule 6 in two ways: the root picks toward the entry, and the Only target is in a prefix
    // relation with it.
    deny.push_back("Library/Caches/Yarn/keep");
    Table t;
    t.set_roots(CategoryId::NpmCache, {{".npm", t.only({"_cacache", ".", "_logs"})}, {".x", t.only({"a/b"})}});
    EXPECT_EQ(t.messages(deny), (Strings{
                                    R"([규칙 3] npm_cache: Only 이름 "." 가 ASCII 단일 구성 요소가 아니다)",
                                    R"([규칙 3] npm_cache: Only 이름 "a/b" 가 ASCII 단일 구성 요소가 아니다)",
                                    R"([규칙 6] npm_cache: Only 대상 ".npm"/"." 가 금지 접두사와 접두 관계다)",
                                    R"([규칙 6] yarn_cache: 루트 "Library/Caches" 가 금지 접두사 "Library/Caches/Yarn/keep" 로 가는 "Yarn" 를 고른다)",
                                    R"([규칙 6] yarn_cache: Only 대상 "Library/Caches"/"Yarn" 가 금지 접두사와 접두 관계다)",
                                }));
}

TEST(ValidateTable, OnlyTargetAboveDenyEntry) {
    Table t;
    // The upper-case Only name still reaches guide_go_mod_cache's "go/pkg" root and the
    // "go/pkg/mod" deny entry, so one root breaks rule 5 and rule 6 twice.
    t.set_roots(CategoryId::Trash, {{"go", t.only({"PKG"})}});
    EXPECT_EQ(t.messages(), (Strings{
                                R"([규칙 5] trash 의 루트 "go" 가 guide_go_mod_cache 의 루트 "go/pkg" 로 가는 "pkg" 를 고른다)",
                                R"([규칙 6] trash: 루트 "go" 가 금지 접두사 "go/pkg/mod" 로 가는 "pkg" 를 고른다)",
                                R"([규칙 6] trash: Only 대상 "go"/"PKG" 가 금지 접두사와 접두 관계다)",
                            }));
}

// ---- rule 7 ----

TEST(ValidateTable, GuideCategoryRules) {
    {
        Table t;
        // A command of only white space counts as empty.
        t.row(CategoryId::GuideGoModCache).guide_command = " \t ";
        EXPECT_EQ(t.messages(), (Strings{"[규칙 7] guide_go_mod_cache: 안내 명령이 비어 있다"}));
    }
    {
        Table t;
        t.row(CategoryId::GuideGoModCache).guide_command = "";
        EXPECT_EQ(t.messages(), (Strings{"[규칙 7] guide_go_mod_cache: 안내 명령이 비어 있다"}));
    }
    {
        Table t;
        // In a guide row every root must be Only, and every valid Only target must be a deny
        // entry. "MOD" passes because the match ignores case, while ".." fails rule 3 and is left
        // out of the rule 7 check.
        t.set_roots(CategoryId::GuideGoModCache, {{"go/other", t.all()}, {"go/pkg", t.only({"cache", "MOD", ".."})}});
        EXPECT_EQ(t.messages(), (Strings{
                                    R"([규칙 3] guide_go_mod_cache: Only 이름 ".." 가 ASCII 단일 구성 요소가 아니다)",
                                    R"([규칙 7] guide_go_mod_cache: 안내 범주의 루트 "go/other" 가 Only 가 아니다)",
                                    R"([규칙 7] guide_go_mod_cache: 안내 대상 "go/pkg"/"cache" 가 금지 접두사에 없다)",
                                }));
    }
    {
        // A guide row that points at a plain cache is caught; the same row
        // without a command is an ordinary row and passes.
        Table t;
        // A non-empty guide command is what makes a row a guide row, so npm_cache's plain cache
        // targets now fail the deny-list check.
        t.row(CategoryId::NpmCache).guide_command = "npm cache clean";
        EXPECT_EQ(t.messages(), (Strings{
                                    R"([규칙 7] npm_cache: 안내 대상 ".npm"/"_cacache" 가 금지 접두사에 없다)",
                                    R"([규칙 7] npm_cache: 안내 대상 ".npm"/"_logs" 가 금지 접두사에 없다)",
                                }));
    }
}

// ---- order across rules ----

TEST(ValidateTable, RulesReportInOrder) {
    // Rule 0 and rule 1 come first. Then each row reports rule 2 and rule 8 together, before the
    // rules that compare rows (4, 5, 6, 7), so trash's rule 8 message comes before any rule 4
    // message.
    std::vector<std::string_view> deny(engine::DENY_LIST.begin(), engine::DENY_LIST.end());
    deny.push_back("bad//entry");
    Table t;
    std::swap(t.rows[0], t.rows[1]);
    t.set_roots(CategoryId::Trash, {{".Trash", t.all()}, {"a/", t.all()}});
    t.row(CategoryId::Trash).title = " ";
    t.set_roots(CategoryId::PlaywrightBrowsers, {{"Desktop", t.all()}});
    t.set_roots(CategoryId::XdgCache, {{".cache", t.rest({"huggingface"})}, {".cache/x", t.all()}});
    t.row(CategoryId::GuidePnpmStore).guide_command = "";
    t.set_roots(CategoryId::CocoapodsCache, {{"Library/Caches", t.only({"Yarn"})}});
    EXPECT_EQ(t.messages(deny), (Strings{
                                    R"([규칙 0] 금지 접두사 "bad//entry" 가 ASCII 의 깨끗한 상대 경로가 아니다)",
                                    "[규칙 1] 표의 순서가 CategoryId::ALL 과 다르다",
                                    R"([규칙 2] trash: 루트 "a/" 가 깨끗한 상대 경로가 아니다)",
                                    "[규칙 8] trash: title 또는 note 가 비어 있다",
                                    R"([규칙 4] "Library/Caches": Only 이름 "Yarn" 가 yarn_cache 와 cocoapods_cache 에서 겹친다)",
                                    R"([규칙 5] xdg_cache 의 루트 ".cache" 가 xdg_cache 의 루트 ".cache/x" 로 가는 "x" 를 고른다)",
                                    R"([규칙 6] playwright_browsers: 루트 "Desktop" 가 금지 접두사 "Desktop" 와 같거나 그 아래다)",
                                    "[규칙 7] guide_pnpm_store: 안내 명령이 비어 있다",
                                }));
}

}  // namespace
