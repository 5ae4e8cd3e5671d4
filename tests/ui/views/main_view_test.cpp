// The whole window through real frames: which screen each phase shows,
// the header and the action bar, the guide's close rule, and that nothing
// runs off the window at its smallest and default sizes.
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "engine/catalog.hpp"
#include "engine/format.hpp"
#include "ui/views/harness.hpp"

namespace {

using namespace apptest;
using app::AppState;
using app::Msg;
using app::Phase;
using viewtest::Harness;
using viewtest::kind_of;
using viewtest::kinds;
using viewtest::Role;

using Kinds = std::vector<std::size_t>;

// Starts from a fresh state of the given home kind and swaps in the phase. The other fields keep
// their fresh values.
AppState state_in(Phase phase, engine::HomeKind kind = engine::HomeKind::Live) {
    auto s = fresh(kind);
    s.phase = std::move(phase);
    return s;
}

// Builds a clean report with one outcome per status at ~/Library/Caches/item0, item1, …. Each
// status is tallied in counts, and the removed bytes are fixed at 1,000,000.
std::shared_ptr<const engine::CleanReport> report(bool dry, std::vector<engine::ItemStatus> statuses) {
    engine::CleanReport r;
    r.dry_run = dry;
    r.removed_alloc_bytes = 1'000'000;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        engine::ItemOutcome o;
        o.display_path = "~/Library/Caches/item" + std::to_string(i);
        o.status = statuses[i];
        r.outcomes.push_back(o);
        r.counts.count(statuses[i]);
    }
    return std::make_shared<const engine::CleanReport>(r);
}

// One state per phase, with the odd corners that change the picture.
std::vector<std::pair<std::string, AppState>> every_phase() {
    // Covers each phase, plus an idle state with every banner and a review with the guide open, so
    // the layout and button tests see every screen.
    std::vector<std::pair<std::string, AppState>> out;
    auto idle = fresh(engine::HomeKind::Fixture);
    idle.volume = engine::VolumeSpace{500'000'000'000, 120'000'000'000};
    out.emplace_back("idle", idle);
    auto crowded = idle;
    crowded.fda = engine::FdaStatus::Missing;
    crowded.dry_run = true;
    crowded.notice = std::string(app::NOTICE_SCAN_FAILED);
    out.emplace_back("idle with every banner", crowded);
    auto scanning = fresh();
    send(scanning, Msg::StartScan{});
    out.emplace_back("scanning", scanning);
    out.emplace_back("review", in_review());
    out.emplace_back("confirming", in_confirming({0, 1, 3, 4}));
    out.emplace_back("cleaning", in_cleaning());
    out.emplace_back("done", state_in(Phase{Phase::Done{report(false, {engine::ItemStatus::partially_removed()})}}));
    out.emplace_back("done dry", state_in(Phase{Phase::Done{report(true, {engine::ItemStatus::removed()})}}));
    Phase::Aborted aborted;
    aborted.message = "알 수 없는 오류";
    out.emplace_back("aborted", state_in(Phase{aborted}));
    out.emplace_back("fatal", AppState::fatal("카탈로그 검증에 실패했습니다."));
    auto guide = in_review();
    send(guide, Msg::OpenGuide{});
    out.emplace_back("guide", guide);
    return out;
}

// For each phase, every enabled node that is not a label is clicked once. Every key among Space,
// Enter and Escape is also pressed. None may produce Arm.
TEST(MainView, NoViewEverSendsArmWhateverIsPressed) {
    for (const auto& [name, state] : every_phase()) {
        Harness h;
        h.frames(state, 2);
        const auto nodes = h.record().nodes();
        for (const auto& node : nodes) {
            if (node.role == Role::Label || !node.enabled) continue;
            // A new harness for each click keeps one click's effects, such as an opened section or
            // a sent message, out of the next.
            Harness fresh_window;
            fresh_window.frames(state, 2);
            for (const auto k : kinds(fresh_window.click(state, node))) {
                EXPECT_NE(k, kind_of<Msg::Arm>()) << name << ": " << node.label;
            }
        }
        for (const auto key : {ImGuiKey_Space, ImGuiKey_Enter, ImGuiKey_Escape}) {
            for (const auto k : kinds(h.key(state, key))) EXPECT_NE(k, kind_of<Msg::Arm>()) << name;
        }
    }
}

TEST(MainView, NothingRunsOffTheWindowAndNoButtonsOverlap) {
    for (const auto& size : {std::pair{760.0F, 520.0F}, std::pair{960.0F, 640.0F}}) {
        for (const bool dark : {false, true}) {
            for (const auto& [name, state] : every_phase()) {
                Harness h(size.first, size.second, dark);
                h.frames(state, 3);
                const auto& nodes = h.record().nodes();
                for (const auto& n : nodes) {
                    // Each node's right edge must end at least 23.5 px inside the window, and its
                    // left edge must not start before 0.
                    EXPECT_LE(n.rect.x1, size.first - 23.5F) << name << " " << size.first << ": " << n.label;
                    EXPECT_GE(n.rect.x0, 0.0F) << name << ": " << n.label;
                    // Only a scroll area may cut what it holds.
                    if (n.role != Role::Label && !n.scrolls) {
                        EXPECT_FALSE(n.cut) << name << " " << size.second << ": " << n.label;
                    }
                }
                // The guide's modal lies over the window on purpose.
                if (app::guide_is_open(state.guide)) continue;
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    for (std::size_t j = i + 1; j < nodes.size(); ++j) {
                        const auto& a = nodes[i].rect;
                        const auto& b = nodes[j].rect;
                        // Texts may overlap, and a group holds what it covers.
                        const auto widget = [](const viewtest::Node& n) { return n.role == Role::Button || n.role == Role::CheckBox; };
                        if (!widget(nodes[i]) || !widget(nodes[j])) continue;
                        // The comparisons are strict, so two widgets that only share an edge (a.x1
                        // == b.x0) do not count as overlapping.
                        const bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
                        EXPECT_FALSE(overlap) << name << ": " << nodes[i].label << " / " << nodes[j].label;
                    }
                }
            }
        }
    }
}

TEST(MainView, TheHeaderShowsTheBadgeStepsDiskAndBannersInOrder) {
    auto s = fresh(engine::HomeKind::Fixture);
    s.fda = engine::FdaStatus::Missing;
    s.dry_run = true;
    s.notice = "알림";
    Harness h;
    h.view.action_error = "요청한 동작을 열지 못했습니다: x";
    h.frames(s, 2);
    EXPECT_TRUE(h.has(Role::Label, "시험용 홈"));
    EXPECT_TRUE(h.has(Role::Label, "1단계 살펴보기 (지금)"));
    EXPECT_TRUE(h.has(Role::Label, "디스크 용량을 아직 읽지 못했습니다"));
    // The banners' top edges are compared below: dry run above missing access, above the notice,
    // above the action error set on the view.
    const float dry = h.find(Role::Label, "모의 정리 — 이 실행은 아무것도 지우지 않습니다. 지워질 양만 계산합니다.").rect.y0;
    const float fda = h.find(Role::Label, "전체 디스크 접근 권한이 없어 휴지통은 건너뜁니다.").rect.y0;
    const float notice = h.find(Role::Label, "알림").rect.y0;
    const float error = h.find(Role::Label, "요청한 동작을 열지 못했습니다: x").rect.y0;
    EXPECT_LT(dry, fda);
    EXPECT_LT(fda, notice);
    EXPECT_LT(notice, error);
    // With access missing, the header's permission button opens the guide, and the idle access row
    // with its own guide button stays hidden.
    EXPECT_EQ(kinds(h.click(s, h.find(Role::Button, "권한 주기…"))), Kinds{kind_of<Msg::OpenGuide>()});
    EXPECT_FALSE(h.has(Role::Button, "권한 안내")) << "the idle access row stays away while access is missing";

    s.fda = engine::FdaStatus::Unknown;
    s.volume = engine::VolumeSpace{1000, 400};
    h.frames(s, 2);
    EXPECT_FALSE(h.has(Role::Label, "전체 디스크 접근 권한이 없어 휴지통은 건너뜁니다.")) << "Unknown is not Missing";
    // A volume of 1000 total and 400 free is formatted as 400 B and 1.0 KB in the disk line.
    EXPECT_TRUE(h.has(Role::Label, "디스크 여유 400 B / 전체 1.0 KB"));
    EXPECT_TRUE(h.has(Role::Label, "전체 디스크 접근 권한: 확인 전"));
    EXPECT_EQ(kinds(h.click(s, h.find(Role::Button, "권한 안내"))), Kinds{kind_of<Msg::OpenGuide>()});
}

TEST(MainView, TheFatalWindowShowsOnlyItsTitleRowAndPage) {
    Harness h;
    const auto s = AppState::fatal("홈을 열 수 없습니다: x");
    h.frames(s, 2);
    for (const char* label : {"1단계 살펴보기", "2단계 고르기", "3단계 비우기"}) EXPECT_TRUE(h.has(Role::Label, label));
    EXPECT_FALSE(h.has(Role::Label, "디스크 용량을 아직 읽지 못했습니다"));
    EXPECT_FALSE(h.has(Role::Label, "시험용 홈"));
    EXPECT_TRUE(h.has(Role::Label, "Vorlix를 시작할 수 없습니다"));
    EXPECT_TRUE(h.has(Role::Label, "홈을 열 수 없습니다: x"));
    EXPECT_TRUE(h.has(Role::Label, "삭제 기능은 꺼져 있습니다. 창을 닫아 주십시오."));
    // The fatal page offers no way to act: not one node in the record may be a button.
    for (const auto& n : h.record().nodes()) EXPECT_NE(n.role, Role::Button) << n.label;
}

TEST(MainView, ActionBarButtonsSendTheirMessagesAndDisabledOnesNothing) {
    auto empty = in_review();
    select_only(empty, {});
    Phase::Scanning stopping;
    stopping.stop_requested = true;
    struct Case {
        const char* name;
        AppState state;
        const char* button;
        Kinds want;
    };
    // Disabled cases expect an empty list. Nothing selected disables clean but not rescan, and an
    // already requested stop disables the scan's stop button.
    const std::vector<Case> cases = {
        {"idle scan", fresh(), "살펴보기", {kind_of<Msg::StartScan>()}},
        {"review clean", in_review(), "비우기…", {kind_of<Msg::PrepareClean>()}},
        {"review clean, nothing selected", empty, "비우기…", {}},
        {"review rescan, nothing selected", empty, "다시 살펴보기", {kind_of<Msg::StartScan>()}},
        {"review large files", in_review(), "큰 파일 찾아보기", {kind_of<Msg::StartLargeScan>()}},
        {"scan stop", state_in(Phase{Phase::Scanning{}}), "그만두기", {kind_of<Msg::Stop>()}},
        {"scan stop asked", state_in(Phase{stopping}), "그만두기", {}},
        {"clean stop", in_cleaning(), "멈추기", {kind_of<Msg::Stop>()}},
        {"done again", state_in(Phase{Phase::Done{report(false, {})}}), "다시 살펴보기", {kind_of<Msg::StartScan>()}},
        {"done start over", state_in(Phase{Phase::Done{report(false, {})}}), "처음으로", {kind_of<Msg::StartOver>()}},
        {"aborted start over", state_in(Phase{Phase::Aborted{}}), "처음으로", {kind_of<Msg::StartOver>()}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.frames(c.state, 2);
        EXPECT_EQ(kinds(h.click(c.state, h.find(Role::Button, c.button))), c.want) << c.name;
    }

    // The large-file button sets a flag on the view. The next frame, drawn in a non-review phase,
    // clears it.
    Harness h;
    const auto review = in_review();
    h.frames(review, 2);
    h.click(review, h.find(Role::Button, "큰 파일 찾아보기"));
    EXPECT_TRUE(h.view.large_files_view);
    h.frame(in_confirming({0}));
    EXPECT_FALSE(h.view.large_files_view) << "any frame outside Review clears the large-file view";
}

TEST(MainView, ProgressPagesBeforeTheFirstEventAndInBothModes) {
    Harness h;
    auto scanning = fresh();
    send(scanning, Msg::StartScan{});
    h.frames(scanning, 2);
    // Before any scan event the page already shows 0 of 23 groups done, the preparing line and 0
    // B.
    EXPECT_TRUE(h.has(Role::Label, "끝난 묶음 0/23"));
    EXPECT_TRUE(h.has(Role::Label, "준비하는 중"));
    EXPECT_TRUE(h.has(Role::Label, "0 B"));

    auto cleaning = in_cleaning(true);
    h.frames(cleaning, 2);
    EXPECT_TRUE(h.has(Role::Label, "비우는 중"));
    EXPECT_TRUE(h.has(Role::Label, "지금까지 확보한 크기"));
    EXPECT_TRUE(h.has(Role::Label, "창을 닫거나 앱을 종료(Cmd+Q)하면 먼저 멈추고 결과를 보여 드립니다."));
    EXPECT_TRUE(h.has(Role::Label, "이미 지운 것은 돌아오지 않습니다"));
    // Dry run, with quit_guard off, changes the heading, the size label and the closing hint, and
    // drops the warning that removed files do not return.
    cleaning.dry_run = true;
    cleaning.quit_guard = false;
    h.frames(cleaning, 2);
    EXPECT_TRUE(h.has(Role::Label, "모의 정리 중"));
    EXPECT_TRUE(h.has(Role::Label, "지금까지 계산한 크기"));
    EXPECT_TRUE(
        h.has(Role::Label, "창을 닫으면 먼저 멈추고 결과를 보여 드립니다. 앱을 종료(Cmd+Q)하면 결과 없이 바로 끝납니다."));
    EXPECT_FALSE(h.has(Role::Label, "이미 지운 것은 돌아오지 않습니다"));
}

TEST(MainView, TheDoneScreensIssueSectionOpensOnRequestAndTheAbortedScreenShowsItsCause) {
    Harness h;
    const auto done = state_in(Phase{Phase::Done{report(
        false, {engine::ItemStatus::removed(), engine::ItemStatus::skipped(engine::SkipReason::Kind::Cancelled)})}});
    h.frames(done, 2);
    const auto& section = h.find(Role::Button, "건너뛰거나 실패한 항목 1개");
    // The issue section starts closed. Its single entry is the cancelled item1, while the removed
    // item0 is never listed.
    EXPECT_EQ(section.toggled, false);
    EXPECT_FALSE(h.has(Role::Label, "~/Library/Caches/item1"));
    h.click(done, section);
    h.frames(done, 2);
    EXPECT_TRUE(h.has(Role::Label, "~/Library/Caches/item1"));
    EXPECT_TRUE(h.has(Role::Label, "멈춰서 처리하지 않음"));
    EXPECT_FALSE(h.has(Role::Label, "~/Library/Caches/item0")) << "a removed item is never listed";

    const auto all_removed = state_in(Phase{Phase::Done{report(true, {engine::ItemStatus::removed()})}});
    h.frames(all_removed, 2);
    EXPECT_TRUE(h.has(Role::Label, "모의 정리 결과"));
    // A report whose items were all removed has no issue section at all.
    EXPECT_FALSE(h.has(Role::Button, "건너뛰거나 실패한 항목 0개"));

    Phase::Aborted aborted;
    aborted.done_items = 2;
    aborted.total = 5;
    aborted.shown_bytes = 2500;
    h.frames(state_in(Phase{aborted}), 2);
    EXPECT_TRUE(h.has(Role::Label, "항목 2/5개 처리, 약 2.5 KB 확보"));
    // rfind(prefix, 0) == 0 tests whether a label starts with the prefix. No label may start with
    // the cause line while the message is empty.
    for (const auto& l : h.labels()) EXPECT_NE(l.rfind("원인", 0), 0u) << "no cause line for an empty text";
    aborted.message = "작업 스레드를 만들지 못했습니다: x";
    h.frames(state_in(Phase{aborted}), 2);
    EXPECT_TRUE(h.has(Role::Label, "원인: 작업 스레드를 만들지 못했습니다: x"));
}

// A done screen with `n` issue lines under `prefix`.
AppState done_with(const std::string& prefix, std::size_t n) {
    // Each of the n outcomes is skipped as cancelled, so all n appear as issue lines under
    // prefix0, prefix1, ….
    engine::CleanReport r;
    for (std::size_t i = 0; i < n; ++i) {
        engine::ItemOutcome o;
        o.display_path = prefix + std::to_string(i);
        o.status = engine::ItemStatus::skipped(engine::SkipReason::Kind::Cancelled);
        r.outcomes.push_back(o);
        r.counts.count(o.status);
    }
    return state_in(Phase{Phase::Done{std::make_shared<const engine::CleanReport>(r)}});
}

// The first issue path drawn, and whether it sits wholly inside the list.
std::pair<std::string, bool> first_issue_row(const Harness& h, const std::string& prefix) {
    // Looks up the issue list's child window. A label counts as inside when its top is at or below
    // the list's inner clip top. It returns {"", false} when no label has the prefix.
    const ImGuiWindow* list = viewtest::window_named("vorlix_done_issue_rows");
    for (const auto& n : h.record().nodes()) {
        if (n.role != Role::Label || n.label.rfind(prefix, 0) != 0) continue;
        const bool inside = list != nullptr && n.rect.y0 >= list->InnerClipRect.Min.y;
        return {n.label, inside};
    }
    return {"", false};
}

TEST(MainView, ANewReportsIssueListStartsAtItsTopAndStaysOpen) {
    Harness h(760.0F, 520.0F);
    const auto first = done_with("~/a/item", 60);
    h.frames(first, 2);
    h.click(first, h.find(Role::Button, "건너뛰거나 실패한 항목 60개"));
    h.frames(first, 2);
    ASSERT_EQ(first_issue_row(h, "~/a/item"), std::pair(std::string("~/a/item0"), true));
    // Scroll the list well down.
    const ImGuiWindow* list = viewtest::window_named("vorlix_done_issue_rows");
    ASSERT_NE(list, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    // The pointer is put at the list's centre so the wheel scrolls that child window and not the
    // page.
    io.MousePos = ImVec2(list->Rect().GetCenter().x, list->Rect().GetCenter().y);
    io.MouseWheel = -5.0F;
    h.frame(first);
    io.MouseWheel = 0.0F;
    h.frames(first, 2);
    EXPECT_NE(first_issue_row(h, "~/a/item").first, "~/a/item0") << "the first list scrolled";

    // The next clean's report: its list opens at its top, the section open.
    const auto second = done_with("~/b/item", 60);
    // The second report is drawn without clicking the section again. It must still be open and
    // start from its first row.
    h.frames(second, 2);
    EXPECT_TRUE(h.find(Role::Button, "건너뛰거나 실패한 항목 60개").toggled.value_or(false));
    EXPECT_EQ(first_issue_row(h, "~/b/item"), std::pair(std::string("~/b/item0"), true));
}

engine::ScanReport scanned_report() {
    auto r = small_report();
    // Adds one root per category, each with an ok state, so every category counts as scanned.
    for (const auto c : engine::ALL_CATEGORIES) r.roots.push_back({c, 0, "~/root", engine::RootState::ok()});
    return r;
}

// The review's figures are kept from frame to frame; whatever moves them
// shows on the very next frame: a change of the selection, a new scan whose
// report has the same id and as many items, and a clean and the scan after it.
TEST(MainView, TheReviewsFiguresFollowTheSelectionAScanAndACleanOnTheNextFrame) {
    // A 1400 px tall window keeps every category in the side list drawn, so find can reach each
    // one.
    Harness h(960.0F, 1400.0F);  // the whole side list in view
    const std::string caches = std::string(engine::catalog::spec(CategoryId::UserCaches).title);
    const std::string npm = std::string(engine::catalog::spec(CategoryId::NpmCache).title);
    const auto tick = [&](const std::string& title) { return h.find(Role::CheckBox, title + " 전체 선택").toggled; };
    const auto size = [&](const std::string& title) { return h.find(Role::Button, title).value; };
    // Starts a scan and finishes it with the job number held in the Scanning phase. The ASSERT
    // inside the lambda returns only from the lambda.
    const auto rescan = [](AppState& s, engine::ScanReport r) {
        app::update(s, Msg::StartScan{});
        const auto* scanning = s.phase.as<Phase::Scanning>();
        ASSERT_NE(scanning, nullptr);
        app::update(s, Msg::ScanDone{scanning->job, std::move(r)});
    };

    auto s = in_review(scanned_report());
    h.frames(s, 2);
    EXPECT_EQ(tick(caches), false) << "one of its two selectable items chosen";
    EXPECT_EQ(size(caches), engine::format::bytes(4096 + 8192 + 1000));

    // The same default selection: only the report tells the figures apart.
    auto grown = scanned_report();
    // Only item 1's size changes, so the report keeps its id and item count. The figures can only
    // follow if the cache notices the new report object.
    grown.items[1].alloc_bytes = 81920;
    rescan(s, grown);
    h.frame(s);
    EXPECT_EQ(size(caches), engine::format::bytes(4096 + 81920 + 1000)) << "a scan: same id, as many items";

    app::update(s, Msg::SetItemSelected{true, ItemId{1}});
    h.frame(s);
    EXPECT_EQ(tick(caches), true) << "a change of the selection";

    // Selects only item 3, then prepares, arms and confirms, which must reach the Cleaning phase.
    // Its job number closes the clean.
    select_only(s, {3});
    app::update(s, Msg::PrepareClean{});
    app::update(s, Msg::Arm{});
    app::update(s, Msg::ConfirmClean{});
    h.frame(s);
    const auto* cleaning = s.phase.as<Phase::Cleaning>();
    ASSERT_NE(cleaning, nullptr);
    app::update(s, Msg::CleanDone{cleaning->job, engine::CleanReport{}});
    h.frame(s);
    auto cleaned = scanned_report();
    // Erasing index 3 drops the npm item. After the rescan, npm must show no size and no
    // select-all box.
    cleaned.items.erase(cleaned.items.begin() + 3);  // the npm cache's one item
    rescan(s, cleaned);
    h.frame(s);
    EXPECT_EQ(size(npm), "없음") << "a clean and the scan after it";
    EXPECT_FALSE(h.has(Role::CheckBox, npm + " 전체 선택"));
}

TEST(GuideModal, BackdropClicksCloseOnlyAnOpenGuideAndEscapeClosesItAlways) {
    struct Case {
        const char* name;
        app::PermissionGuide guide;
        bool backdrop_closes;
    };
    const std::vector<Case> cases = {
        {"open", app::PermissionGuide::Open, true},
        {"waiting", app::PermissionGuide::Waiting, false},
        {"not yet visible", app::PermissionGuide::NotYetVisible, false},
        {"granted", app::PermissionGuide::Granted, false},
    };
    for (const auto& c : cases) {
        auto s = in_review();
        s.guide = c.guide;
        {
            Harness h;
            h.frames(s, 3);
            const Kinds want = c.backdrop_closes ? Kinds{kind_of<Msg::CloseGuide>()} : Kinds{};
            // A click at 5, 5 lands on the backdrop, outside the modal. Only the Open state may
            // close on it.
            EXPECT_EQ(kinds(h.click_at(s, 5.0F, 5.0F)), want) << c.name;
        }
        {
            Harness h;
            h.frames(s, 3);
            EXPECT_EQ(kinds(h.key(s, ImGuiKey_Escape)), Kinds{kind_of<Msg::CloseGuide>()}) << c.name;
            // Escape with the third argument set must send nothing.
            EXPECT_TRUE(h.key(s, ImGuiKey_Escape, true).empty()) << c.name << ": a modifier held";
        }
    }
}

TEST(GuideModal, AClickInsideTheGuideKeepsItAndAClosedGuideClosesItsPopup) {
    auto s = in_review();
    send(s, Msg::OpenGuide{});
    Harness h;
    h.frames(s, 3);
    const auto& title = h.find(Role::Label, "전체 디스크 접근 권한 주기");
    EXPECT_TRUE(h.click(s, title).empty());
    // ImGui's popup stack shows the modal's popup staying open after a click on its title. The
    // second check needs it to empty once CloseGuide is sent.
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 1);
    send(s, Msg::CloseGuide{});
    h.frames(s, 2);
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "ImGui's popup is closed with the guide";
}

TEST(ConfirmPage, AListTooLongForThePageScrollsAndSaysHowManyShow) {
    engine::PlanSummary summary;
    // All 23 categories, with two items each, give the 46 counted below. At 760×520 the list must
    // scroll.
    for (const auto id : engine::ALL_CATEGORIES) summary.per_category.push_back({id, 2, 4096});
    summary.count = 46;
    Phase::Confirming c;
    c.summary = summary;
    const auto s = state_in(Phase{c});
    Harness h(760.0F, 520.0F);
    h.frames(s, 4);
    std::string hint;
    for (const auto& l : h.labels()) {
        // Every label that starts with the hint's prefix is kept, the last one winning. The hint
        // must then not claim that all 23 are visible.
        if (l.rfind("묶음 23개 가운데 ", 0) == 0) hint = l;
    }
    ASSERT_FALSE(hint.empty());
    EXPECT_NE(hint, "묶음 23개 가운데 23개만 보입니다. 목록을 스크롤하면 모두 볼 수 있습니다.");
    ASSERT_TRUE(h.view.confirm_hint_height.has_value());
    const auto& hint_rect = h.find(Role::Label, hint).rect;
    // The stored hint height must equal the label's own rect height, with no spacing added.
    EXPECT_EQ(*h.view.confirm_hint_height, hint_rect.y1 - hint_rect.y0) << "the hint's own height, no spacing";
    const ImGuiWindow* list = viewtest::window_named("vorlix_confirm_list");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->ScrollbarY);
    const auto& cancel = h.find(Role::Button, "취소");
    // In a 520 px window, the cancel button's bottom must be at 455 px or above.
    EXPECT_LE(cancel.rect.y1, 520.0F - 65.0F) << "the buttons stay above the action bar";
}

}  // namespace
