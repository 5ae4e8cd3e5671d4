// The review's screens in real frames: the side list's ticks and rows, a
// stopped scan's categories, the items table's ticks (only selectable items
// react), hostile names and the large-file rows.
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/catalog.hpp"
#include "engine/format.hpp"
#include "engine/scan.hpp"
#include "support/test_home.hpp"
#include "support/testutil.hpp"
#include "ui/views/review/detail_model.hpp"
#include "ui/views/review/rows.hpp"
#include "ui/views/review/screen.hpp"

namespace {

using engine::CategoryId;
using engine::ItemId;
using engine::ItemState;
using reviewtest::only;
using reviewtest::Role;
using reviewtest::Screen;
using reviewtest::with_roots;

// Copies the catalog title into a std::string so it can be joined with a suffix and compared with
// the labels in the accessibility record.
std::string title(CategoryId c) { return std::string(engine::catalog::spec(c).title); }
// The exact label the side list gives a category's tick box: the catalog title followed by a fixed
// suffix. Every lookup of a category tick box in these tests depends on this string matching.
std::string tick_label(CategoryId c) { return title(c) + " 전체 선택"; }

// Screen::click hovers, presses and releases over three frames. It returns everything the list
// emitted in those frames, so each case must yield exactly one message.
TEST(CategoryList, TicksSendTheCategoryAndWhetherToSelect) {
    // user_caches: 2 selectable, 1 selected; npm: its one item selected;
    // trash: nothing selected; the Go module cache only advises. Tall
    // enough for the whole list: a row out of view takes no clicks.
    Screen s(with_roots(apptest::small_report()), ImVec2(960, 1400));
    // Three frames let the list settle its layout before any node rect is used as a click target.
    s.frames(s.list());
    struct Case {
        CategoryId category;
        bool selected;
    };
    // Each case gives the value category_tick_message sends. UserCaches has 1 of 2 selected and
    // Trash has none, so both ask to select. NpmCache is fully selected, so it asks to deselect.
    const Case cases[] = {{CategoryId::UserCaches, true}, {CategoryId::NpmCache, false}, {CategoryId::Trash, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(title(c.category));
        // The messages are only collected in out_ and never passed to app::update, so every case
        // clicks against the report's original selection.
        const auto msgs = s.click(s.node(Role::CheckBox, tick_label(c.category)), s.list());
        const auto* m = only<app::Msg::SetCategorySelected>(msgs);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->category, c.category);
        EXPECT_EQ(m->selected, c.selected);
    }
    // The tick still reads selected after the click because nothing applied the message; the node
    // shows what the last frame drew.
    EXPECT_EQ(s.node(Role::CheckBox, tick_label(CategoryId::NpmCache)).toggled, true);
    EXPECT_EQ(s.node(Role::CheckBox, tick_label(CategoryId::Trash)).toggled, false);
    // GuideGoModCache has items, but none of them is selectable, so no tick box is drawn for it.
    EXPECT_FALSE(s.has(Role::CheckBox, tick_label(CategoryId::GuideGoModCache))) << "nothing there can be chosen";
    EXPECT_FALSE(s.has(Role::CheckBox, tick_label(CategoryId::PipCache))) << "an empty category has no tick box";
}

// A scan stopped in a category, as the window runs it: the stop press
// becomes the job's cancel, the stopped report goes through the state
// machine into the review, and there the category it stopped in reads
// partial (its size in the list, or "살피지 못함" when nothing of it was
// kept; the partial line in the detail and never "nothing found"), while
// the categories it never reached read "보지 않음". What was kept is
// selected by default as in any partly read category.
TEST(StoppedScan, TheCategoryTheScanStoppedInReadsPartial) {
    // TestHome builds a home directory on disk; open() below gives the scanner a handle to it.
    testutil::TestHome h;
    testutil::make_dirs(h / "Library/Caches/com.example.a");
    testutil::write_file(h / "Library/Caches/com.example.a/x", std::string(5000, 'a'));
    testutil::make_dirs(h / "Library/Caches/com.example.b");
    // The second cache holds many empty files. The first case stops at a Walking event, which its
    // label places in this item's walk, so only the first item is kept.
    for (int i = 0; i < 5000; ++i) testutil::write_file(h / ("Library/Caches/com.example.b/" + std::to_string(i)), "");
    testutil::make_dirs(h / "Library/Logs");
    testutil::write_file(h / "Library/Logs/app.log", "log");
    auto home = h.open();
    // The list's expected status when that first item survives: its allocated size, formatted with
    // the same formatter the list uses.
    const std::string a = engine::format::bytes(testutil::alloc_of(h / "Library/Caches/com.example.a/x"));

    using Kind = engine::ScanEvent::Kind;
    struct Case {
        const char* when;
        Kind at;
        std::size_t items;
        std::string status;  // the list's status text of the stopped category
    };
    // Each case gives the event kind at which Stop is sent and how many items the stopped report
    // keeps.
    const Case cases[] = {
        {"in the walk of the second item", Kind::Walking, 1, a},
        {"before the first item", Kind::CategoryStarted, 0, "살피지 못함"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        // A fresh state per case, so each run starts its own scan job with StartScan.
        auto state = apptest::fresh(engine::HomeKind::Fixture);
        app::update(state, app::Msg::StartScan{});
        // This job id goes back with every ScanProgress and ScanDone message of the run.
        const app::JobId job = state.phase.as<app::Phase::Scanning>()->job;
        std::atomic<bool> cancel{false};
        engine::FixedApps apps({});
        // The callback feeds each event through update, as the window does. On the first event of
        // the case's kind it sends Stop. The flag passed to scan is set only when Stop returns a
        // Cancel effect.
        auto report = engine::scan::scan(home, apps, cancel, [&](engine::ScanEvent e) {
            app::update(state, app::Msg::ScanProgress{job, e});
            // Once cancel is set, later events of the same kind no longer send Stop.
            if (e.kind != c.at || cancel) return;
            for (const auto& effect : app::update(state, app::Msg::Stop{})) {
                if (std::holds_alternative<app::Effect::Cancel>(effect.data)) cancel = true;
            }
        });
        // Fails when Stop produced no Cancel effect, meaning the stop press never reached the job.
        ASSERT_TRUE(cancel);
        app::update(state, app::Msg::ScanDone{job, report});
        const auto* review = state.phase.as<app::Phase::Review>();
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(state.notice, "일부만 살폈습니다");
        EXPECT_EQ(review->report->items.size(), c.items);
        // The kept items carry the report's default selection, as any partly read category does.
        EXPECT_EQ(review->selection, review->report->default_selection());
        EXPECT_EQ(review->report->category_state(CategoryId::UserCaches), engine::CategoryState::Partial);
        EXPECT_EQ(review->report->category_state(CategoryId::UserLogs), engine::CategoryState::NotScanned);

        // Screen builds its own review from the same report through apptest::in_review, separate
        // from the state machine checked above.
        Screen s(std::move(report), ImVec2(960, 1400));
        s.frames(s.list());
        const auto& states = s.view().report_cache.states;
        // sync_report_cache fills report_cache during the frames; its states array is indexed by
        // the category's numeric value.
        EXPECT_EQ(states[static_cast<std::size_t>(CategoryId::UserCaches)], engine::CategoryState::Partial);
        // The row's value is its status text. It is the kept item's size when one item survived,
        // and the partial-with-nothing text when none did.
        EXPECT_EQ(s.node(Role::Button, title(CategoryId::UserCaches)).value, c.status);
        EXPECT_EQ(s.node(Role::Button, title(CategoryId::UserLogs)).value, "보지 않음");
        if (c.items > 0) {
            EXPECT_EQ(s.node(Role::CheckBox, tick_label(CategoryId::UserCaches)).toggled, true);
        }

        // The tab is switched directly in the review state, so the next frames draw this
        // category's detail.
        s.review().tab = CategoryId::UserCaches;
        s.frames(s.detail());
        // category_state_line takes whether the category had an ok root along with its state. The
        // fixture home's caches folder exists, so the root is ok.
        const bool ok_root = ui::views::category_has_ok_root(*s.review().report, CategoryId::UserCaches);
        EXPECT_TRUE(ok_root);
        EXPECT_EQ(ui::views::category_state_line(states[static_cast<std::size_t>(CategoryId::UserCaches)], ok_root),
                  (ui::views::StatusText{"일부만 살폈습니다. 읽지 못한 곳이 있습니다.", ui::views::Tone::Danger}));
        // stopped_in marks the category the scan stopped in. With it set, even zero kept items
        // must not produce the nothing-found text.
        EXPECT_FALSE(ui::views::category_shows_nothing_found(
            static_cast<std::uint32_t>(c.items), ok_root, s.review().report->stopped_in == CategoryId::UserCaches));
    }
}

TEST(CategoryList, RowsSwitchTheTabAndTheLargeFilesRowOnlyTheView) {
    Screen s(with_roots(apptest::small_report()), ImVec2(960, 1400));
    // The test starts in the large-files view to check that a category row leaves it.
    s.view().large_files_view = true;
    s.frames(s.list());
    // The current category's row while the large files are shown: back to the category.
    const auto back = s.click(s.node(Role::Button, title(CategoryId::UserCaches)), s.list());
    const auto* m = only<app::Msg::SelectTab>(back);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->category, CategoryId::UserCaches);
    EXPECT_FALSE(s.view().large_files_view);

    // The large-files row changes only view state: it sends no message and keeps large_files_view
    // set.
    const auto none = s.click(s.node(Role::Button, "큰 파일"), s.list());
    EXPECT_TRUE(none.empty()) << "the large-files row sends nothing";
    EXPECT_TRUE(s.view().large_files_view);
    // small_report has no large-file job, so large_status reads the before-search text.
    EXPECT_EQ(s.node(Role::Button, "큰 파일").value, "찾기 전");
    // The advice-only guide category still shows its byte total, while PipCache, with no items,
    // shows the empty text.
    EXPECT_EQ(s.node(Role::Button, title(CategoryId::GuideGoModCache)).value, engine::format::bytes(999));
    EXPECT_EQ(s.node(Role::Button, title(CategoryId::PipCache)).value, "없음");
}

TEST(CategoryList, ScrollRequestCentresTheLargeFilesRowOnce) {
    // A short display, so the list must scroll to bring its last row into view.
    Screen s(with_roots(apptest::small_report()), ImVec2(760, 520));
    s.frames(s.list());
    // The list consumes this flag: after scrolling once it clears it.
    s.view().scroll_to_large = true;
    s.frames(s.list());
    EXPECT_FALSE(s.view().scroll_to_large);
    const auto row = s.node(Role::Button, "큰 파일");
    // The last row of the list: centred as far as the list scrolls, so fully in view.
    EXPECT_GT(row.rect.y0, 0.0f);
    EXPECT_LE(row.rect.y1, 520.0f);
    // Once: scrolling back up by hand is not undone on the next frame.
    ImGui::GetIO().MousePos = ImVec2(100, 100);
    ImGui::GetIO().MouseWheel = 50.0f;
    s.frames(s.list());
    // The wheel is reset so the following frames do not keep scrolling.
    ImGui::GetIO().MouseWheel = 0.0f;
    s.frames(s.list());
    // The row's centre is now below the display. The list stayed where the user scrolled, so the
    // request was not applied again.
    EXPECT_GT(s.node(Role::Button, "큰 파일").rect.cy(), 520.0f);
}

TEST(ItemsTable, OnlySelectableItemsReactToTheirTicks) {
    Screen s(with_roots(apptest::small_report()));
    s.frames(s.detail());
    struct Case {
        const char* path;
        // The expected SetItemSelected as a pair: the selected value and the item id. It is
        // nullopt when the tick must do nothing.
        std::optional<std::pair<bool, std::uint32_t>> sends;
    };
    const Case cases[] = {
        {"~/x/Example", std::pair{true, 1u}},
        {"~/x/com.example.app", std::pair{false, 0u}},
        {"~/x/com.busy.app", std::nullopt},  // blocked: a disabled tick box
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The node is copied before the click, so its enabled flag comes from the frame in which
        // it was found.
        const auto tick = s.node(Role::CheckBox, c.path);
        const auto msgs = s.click(tick, s.detail());
        if (!c.sends) {
            EXPECT_FALSE(tick.enabled);
            EXPECT_TRUE(msgs.empty());
            continue;
        }
        const auto* m = only<app::Msg::SetItemSelected>(msgs);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->selected, c.sends->first);
        EXPECT_EQ(m->item, ItemId{c.sends->second});
    }
    // Largest first: Example (8192) above com.example.app (4096) above com.busy.app (1000).
    EXPECT_LT(s.node(Role::CheckBox, "~/x/Example").rect.y0, s.node(Role::CheckBox, "~/x/com.example.app").rect.y0);
    EXPECT_LT(s.node(Role::CheckBox, "~/x/com.example.app").rect.y0, s.node(Role::CheckBox, "~/x/com.busy.app").rect.y0);

    // The guide category's items are advice-only. Its detail offers a copy-command button instead
    // of tick boxes.
    s.review().tab = CategoryId::GuideGoModCache;
    s.frames(s.detail());
    EXPECT_FALSE(s.has(Role::CheckBox, "~/x/mod")) << "an advice-only item has no tick box";
    EXPECT_TRUE(s.has(Role::Button, "명령 복사"));
    // Copying sends only a message naming the category; the detail view itself copies nothing.
    const auto copy = s.click(s.node(Role::Button, "명령 복사"), s.detail());
    const auto* m = only<app::Msg::CopyGuideCommand>(copy);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->category, CategoryId::GuideGoModCache);
}

TEST(ItemsTable, EachTickBoxGivesItsItemsSizeAsItsDescriptionAsACategoryRowDoes) {
    Screen s(with_roots(apptest::small_report()));
    s.frames(s.detail());
    // The sizes are listed out of display order; each lookup goes by label, so the order of this
    // list does not matter.
    const std::pair<const char*, std::uint64_t> items[] = {
        {"~/x/com.example.app", 4096}, {"~/x/Example", 8192}, {"~/x/com.busy.app", 1000}};
    for (const auto& [path, bytes] : items) {
        SCOPED_TRACE(path);
        // A tick box's value is its item's size, in the same format the category row uses for its
        // status.
        EXPECT_EQ(s.node(Role::CheckBox, path).value, engine::format::bytes(bytes));
    }
}

TEST(ItemsTable, HostileNamesAreShownAsTextAndKeepTheirOwnTicks) {
    // The names cover a 6001-character path, printf format specifiers, ImGui's "##" and "###"
    // label markers, raw control and non-ASCII bytes, and Korean text.
    const std::vector<std::string> names = {
        std::string(3000, 'x') + "/" + std::string(3000, 'y'),
        "%s%s%n%d",
        "##",
        "###id",
        "a\x01\x1b[31m\tb\x7f",
        "\xff\xfe\xc3(\xe2\x82",
        "한글 이름 · 캐시",
    };
    // Both themes and two display sizes are tried, since colours and text layout differ between
    // them.
    for (bool dark : {false, true}) {
        for (ImVec2 size : {ImVec2(960, 640), ImVec2(760, 520)}) {
            engine::ScanReport r;
            r.id = 3;
            // One ok root, so XdgCache reads as scanned and lists its items.
            r.roots.push_back({CategoryId::XdgCache, 0, "~/.cache", engine::RootState::ok()});
            for (std::uint32_t i = 0; i < names.size(); ++i) {
                // Sizes of 1000 - i keep the rows in list order, largest first, so row i is item
                // id i.
                auto it = apptest::item(i, CategoryId::XdgCache, names[i], 1000 - i, ItemState::selectable(), false);
                // display_path becomes the tick box's label, so each name must reach the
                // accessibility record unchanged.
                it.display_path = "~/.cache/" + names[i];
                r.items.push_back(std::move(it));
            }
            Screen s(std::move(r), size);
            s.ui().toolkit().context().set_theme_preference(dark ? ui::toolkit::ThemePreference::Dark
                                                                 : ui::toolkit::ThemePreference::Light);
            s.review().tab = CategoryId::XdgCache;
            s.frames(s.detail());
            std::vector<ImGuiID> ids;
            for (const auto& n : s.nodes()) {
                // Collects the ImGui id of every tick box. A "##" or "###" inside a name could
                // make two rows share one widget id.
                if (n.role == Role::CheckBox) ids.push_back(n.id);
            }
            ASSERT_EQ(ids.size(), names.size());
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "every row has its own tick box";
            for (std::uint32_t i = 0; i < names.size(); ++i) {
                SCOPED_TRACE(i);
                // Finding each node by its full label also checks that no label was cut short at a
                // "##".
                const auto msgs = s.click(s.node(Role::CheckBox, "~/.cache/" + names[i]), s.detail());
                const auto* m = only<app::Msg::SetItemSelected>(msgs);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->item, ItemId{i});
            }
            // Hovering the long name shows the whole path in a tooltip.
            const auto first = s.node(Role::CheckBox, "~/.cache/" + names[0]);
            // The pointer sits 40 points right of the tick box, on the same row, over the name
            // text.
            s.ui().pointer(ImVec2(first.rect.x1 + 40, first.rect.cy()), false);
            // Two frames, so the hover can take effect before the tooltip window is looked up.
            s.frames(s.detail(), 2);
            // ImGui names the first tooltip window of a frame "##Tooltip_00".
            const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            ASSERT_NE(tip, nullptr);
            EXPECT_TRUE(tip->Active);
            // The tooltip staying within the display width shows the path was wrapped rather than
            // drawn on one long line.
            EXPECT_LE(tip->Size.x, size.x) << "the tooltip wraps the long path";
        }
    }
}

TEST(ItemsTable, EachCategoryKeepsItsOwnScrollPosition) {
    engine::ScanReport r;
    r.id = 5;
    for (const auto c : {CategoryId::UserCaches, CategoryId::XdgCache}) {
        r.roots.push_back({c, 0, "~/root", engine::RootState::ok()});
    }
    // 200 items per category. Sizes fall as i rises, so item0 and item200 head their lists.
    for (std::uint32_t i = 0; i < 400; ++i) {
        const CategoryId c = i < 200 ? CategoryId::UserCaches : CategoryId::XdgCache;
        // apptest::item yields labels of "~/x/" plus the name, as the checks below expect.
        auto it = apptest::item(i, c, "item" + std::to_string(i), 100'000 - i, ItemState::selectable(), false);
        r.items.push_back(std::move(it));
    }
    Screen s(std::move(r));
    s.frames(s.detail());
    // The first tick box drawn is the top row in view.
    auto top_row = [&] {
        for (const auto& n : s.nodes()) {
            // y0 > 0 skips rows clipped above the top of the table.
            if (n.role == Role::CheckBox && n.rect.y0 > 0) return n.label;
        }
        return std::string();
    };
    EXPECT_EQ(top_row(), "~/x/item0");
    ImGui::GetIO().MousePos = ImVec2(300, 400);
    // A negative wheel value scrolls the table down.
    ImGui::GetIO().MouseWheel = -20.0f;
    // One frame with the wheel held, then it is reset, so the table scrolls only once.
    s.frames(s.detail(), 1);
    ImGui::GetIO().MouseWheel = 0.0f;
    s.frames(s.detail());
    const std::string scrolled = top_row();
    EXPECT_NE(scrolled, "~/x/item0");

    s.review().tab = CategoryId::XdgCache;
    s.frames(s.detail());
    // Switching tabs must not carry the UserCaches scroll offset into XdgCache.
    EXPECT_EQ(top_row(), "~/x/item200") << "another category starts at its own top";
    s.review().tab = CategoryId::UserCaches;
    s.frames(s.detail());
    // Coming back must restore the offset UserCaches had, so scroll positions are kept per
    // category.
    EXPECT_EQ(top_row(), scrolled) << "and coming back keeps where this one was";
}

// Builds a large-file entry with equal allocated and logical sizes and an optional modification
// time.
engine::large::LargeFile large(std::string path, std::uint64_t bytes, std::optional<std::int64_t> mtime) {
    engine::large::LargeFile f;
    f.display_path = path;
    // substr(2) drops the leading "~/", so every display path passed in must start with it.
    f.path = "/home/u/" + path.substr(2);
    f.alloc_bytes = bytes;
    f.logical_bytes = bytes;
    f.modified_unix = mtime;
    return f;
}

TEST(LargeFilesTable, RevealSendsTheRowAndRefusedFoldersShowOneHint) {
    Screen s(with_roots(apptest::small_report()));
    auto report = std::make_shared<engine::large::LargeScanReport>();
    // Two roots are denied with EPERM and one is missing; the settings hint must still appear only
    // once.
    report->roots = {{"~/Downloads", {engine::RootState::Kind::Denied, EPERM}},
                     {"~/Documents", {engine::RootState::Kind::Denied, EPERM}},
                     {"~/Movies", {engine::RootState::Kind::Missing, 0}}};
    report->files = {large("~/Downloads/a.dmg", 900'000'000, 1'700'000'000),
                     large("~/Downloads/%s##.iso", 500'000'000, std::nullopt),
                     large("~/Downloads/c.mov", 300'000'000, 1'600'000'000),
                     large("~/Downloads/d.zip", 200'000'000, 1'500'000'000)};
    // The large job is set to Done directly with this report, with no search run.
    s.state().large.data = app::LargeJob::Done{report};
    s.view().large_files_view = true;
    // A fixed "now", so the age texts do not change between runs.
    s.view().now = 1'700'000'100;
    s.frames(s.detail());
    EXPECT_EQ(ui::toolkit::access::a11y::current().count(Role::Button, "Finder에서 보기"), 4u)
        << "a button for every file";
    // The third reveal button (index 2) must send row 2. The files are already in descending size,
    // so screen position and index agree.
    const auto msgs = s.click(s.node(Role::Button, "Finder에서 보기", 2), s.detail());
    const auto* m = only<app::Msg::RevealLargeFile>(msgs);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->row, 2u);
    EXPECT_EQ(ui::toolkit::access::a11y::current().count(Role::Button, "파일 및 폴더 설정 열기"), 1u);
    const auto hint = s.click(s.node(Role::Button, "파일 및 폴더 설정 열기"), s.detail());
    EXPECT_NE(only<app::Msg::OpenFilesAndFolders>(hint), nullptr);
}

TEST(LargeFilesTable, BelowFourHundredSeventyPointsTheLastModifiedColumnIsLeftOut) {
    struct Case {
        float display_width;
        bool narrow;
    };
    // The view's available width is the display's less the window's margins.
    for (const Case c : {Case{460.0f, true}, Case{960.0f, false}}) {
        SCOPED_TRACE(c.display_width);
        Screen s(with_roots(apptest::small_report()), ImVec2(c.display_width, 640));
        auto report = std::make_shared<engine::large::LargeScanReport>();
        report->files = {large("~/Downloads/a.dmg", 900'000'000, 1'600'000'000),
                         large("~/Downloads/b.iso", 500'000'000, std::nullopt)};
        s.state().large.data = app::LargeJob::Done{report};
        s.view().large_files_view = true;
        s.view().now = 1'700'000'000;
        s.frames(s.detail());
        // The age text for a.dmg, computed the same way the table computes it, so its presence in
        // the row can be checked.
        const std::string age = ui::views::large_age_text(1'700'000'000, 1'600'000'000);
        ASSERT_FALSE(age.empty());
        // When narrow, both the column's header and its cells are gone.
        EXPECT_EQ(s.has(Role::Label, "마지막 수정"), !c.narrow);
        EXPECT_EQ(s.has(Role::Label, age), !c.narrow);
        for (const char* always : {"위치", "크기", "~/Downloads/a.dmg", "~/Downloads/b.iso"}) {
            EXPECT_TRUE(s.has(Role::Label, always)) << always;
        }
        EXPECT_EQ(ui::toolkit::access::a11y::current().count(Role::Button, "Finder에서 보기"), 2u);
        // The reveal button's right edge must stay within the display width in both cases.
        EXPECT_LE(s.node(Role::Button, "Finder에서 보기").rect.x1, c.display_width) << "nothing runs off";
    }
}

}  // namespace
