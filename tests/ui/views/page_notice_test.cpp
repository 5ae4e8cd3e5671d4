// What a screen reader is given to speak as a page opens: each page that
// moves no focus records one notice, made of texts it draws (its title and
// figures), and the confirmation page is a group named by its heading that
// holds its texts and "취소". Driven through real frames.
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/views/every_screen.hpp"
#include "ui/views/harness.hpp"

namespace {

using namespace apptest;
using viewtest::Harness;
using viewtest::Node;
using viewtest::Role;

std::vector<Node> notices_of(const Harness& h) {
    std::vector<Node> out;
    for (const Node& n : h.record().nodes()) {
        if (n.role == Role::Notice) out.push_back(n);
    }
    return out;
}

// Whether the page draws the text: a text of its own, or a part of one (the
// step "2단계 고르기" is recorded as "2단계 고르기 (지금)").
bool drawn(const Harness& h, const std::string& text) {
    for (const Node& n : h.record().nodes()) {
        if (n.role != Role::Notice && n.role != Role::Group && n.label.find(text) != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size() && !text.empty()) {
        const std::size_t end = text.find('\n', from);
        out.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return out;
}

app::AppState done_page(bool dry_run) {
    engine::CleanReport report;
    report.dry_run = dry_run;
    report.removed_alloc_bytes = 528'384;
    for (int i = 0; i < 2; ++i) {
        engine::ItemOutcome o;
        o.display_path = "~/Library/Caches/item" + std::to_string(i);
        o.status = engine::ItemStatus::removed();
        report.outcomes.push_back(o);
        report.counts.count(o.status);
    }
    auto s = fresh(engine::HomeKind::Fixture);
    s.dry_run = dry_run;
    s.phase = app::Phase{app::Phase::Done{std::make_shared<const engine::CleanReport>(report)}};
    return s;
}

struct Page {
    const char* name;
    app::AppState state;
    bool large_files_view = false;
    std::string notice;  // its name
    std::string text;    // its text, a line a drawn line
    bool repeats = false;
};

std::vector<Page> pages() {
    auto scanning = fresh();
    send(scanning, app::Msg::StartScan{});
    auto aborted_state = fresh(engine::HomeKind::Fixture);
    app::Phase::Aborted aborted;
    aborted.done_items = 1;
    aborted.total = 2;
    aborted.message = "알 수 없는 오류";
    aborted_state.phase = app::Phase{aborted};
    return {
        {"review", in_review(), false, "2단계 고르기", "찾음 23.8 KB · 선택 12.1 KB(예상)"},
        {"large files", viewtest::large_files(3), true, "큰 파일", ""},
        {"scanning", scanning, false, "살펴보는 중", "끝난 묶음 0/23", true},
        {"cleaning", in_cleaning(), false, "비우는 중", "항목 0/1", true},
        {"done", done_page(false), false, "528.4 KB 확보(예상)", "지움 2 · 일부만 지움 0 · 건너뜀 0 · 실패 0"},
        {"done, dry run", done_page(true), false, "모의 정리 결과",
         "아무것도 지우지 않았습니다. 아래 숫자는 지웠다면 풀렸을 양입니다.\n528.4 KB 확보(예상)\n"
         "지워질 것 2 · 일부만 지워질 것 0 · 건너뜀 0 · 실패 예상 0"},
        {"aborted", aborted_state, false, "정리가 비정상 종료되었습니다.",
         "항목 1/2개 처리, 약 0 B 확보\n다시 살펴보면 지금 상태를 볼 수 있습니다.\n원인: 알 수 없는 오류"},
    };
}

TEST(PageNotice, EachPageSaysItsTitleAndFiguresAsDrawn) {
    for (const Page& p : pages()) {
        SCOPED_TRACE(p.name);
        Harness h;
        h.view.large_files_view = p.large_files_view;
        h.frames(p.state, 4);
        const auto notices = notices_of(h);
        ASSERT_EQ(notices.size(), 1U);
        const Node& n = notices.front();
        EXPECT_EQ(n.label, p.notice);
        EXPECT_EQ(n.value, p.text);
        EXPECT_EQ(n.repeats, p.repeats);
        EXPECT_FALSE(n.focusable);
        // Nothing but what the page shows: the name and every line are drawn.
        EXPECT_TRUE(drawn(h, n.label)) << n.label;
        for (const std::string& line : lines_of(n.value)) EXPECT_TRUE(drawn(h, line)) << line;
        // It has no place of its own: a reader's review of the screen passes
        // over it and reads the texts where they are drawn.
        EXPECT_EQ(n.rect, ui::toolkit::access::a11y::Rect{});
    }
}

TEST(PageNotice, ANewViewIsANewNotice) {
    // The same phase shows the category or the large files: each its own
    // notice, so that turning to the other is heard as a page that opened.
    Harness category;
    category.frames(viewtest::large_files(3), 4);
    Harness large;
    large.view.large_files_view = true;
    large.frames(viewtest::large_files(3), 4);
    ASSERT_EQ(notices_of(category).size(), 1U);
    ASSERT_EQ(notices_of(large).size(), 1U);
    EXPECT_NE(notices_of(category).front().id, notices_of(large).front().id);
}

TEST(PageNotice, TheConfirmationIsAGroupNamedByItsHeadingHoldingItsTexts) {
    const auto s = in_confirming({0, 3});
    Harness h;
    h.frames(s, 4);
    EXPECT_TRUE(notices_of(h).empty()) << "the focus tells it: no notice beside it";
    const Node* group = nullptr;
    std::vector<const Node*> inside;
    for (const Node& n : h.record().nodes()) {
        if (n.role == Role::Group) group = &n;
        if (group != nullptr && n.group == group->id) inside.push_back(&n);
    }
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->label, "2개 항목 · 12.1 KB를 영구 삭제합니다");
    EXPECT_GT(group->rect.x1 - group->rect.x0, 100.0F);
    std::vector<std::string> texts;
    bool cancel = false;
    for (const Node* n : inside) {
        if (n->role == Role::Label) texts.push_back(n->label);
        cancel = cancel || (n->role == Role::Button && n->label == "취소");
    }
    EXPECT_TRUE(cancel) << "the focus lands inside the group";
    ASSERT_GE(texts.size(), 4U);
    EXPECT_EQ(texts[0], group->label);
    EXPECT_EQ(texts[1], "휴지통을 거치지 않습니다. 되돌릴 수 없습니다.");
    // A row of the list is one line: its name, count and size together, at
    // the row's place.
    EXPECT_EQ(texts[2], "앱 캐시 1개 4.1 KB");
    EXPECT_EQ(texts[3], "npm 캐시 1개 8.0 KB");
    // The header and the bar stay the window's own.
    EXPECT_EQ(h.find(Role::Label, "3단계 비우기 (지금)").group, 0U);
}

}  // namespace
