// Clicks through accessibility, driven through real frames: a click the
// bridge delivers presses a widget as the pointer does (the same messages),
// and every guard rail holds for it: a disabled widget, a widget behind the
// guide's modal, and a click meant for another page or window press nothing.
#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/update_support.hpp"
#include "ui/views/every_screen.hpp"
#include "ui/views/harness.hpp"

namespace {

using namespace apptest;
using app::Msg;
using viewtest::Harness;
using viewtest::kinds;
using viewtest::Node;
using viewtest::Role;

// The first enabled tick box of an item (not a category's "전체 선택").
const Node& item_tick_box(const Harness& h) {
    // Walks the record's nodes in drawing order and returns the first enabled tick box whose label
    // lacks the " 전체 선택" ending, which marks a category's own tick box. If there is none, it
    // records a failure and hands back the first node so the caller still gets a reference.
    for (const Node& n : h.record().nodes()) {
        if (n.role == Role::CheckBox && n.enabled && !n.label.ends_with(" 전체 선택")) return n;
    }
    ADD_FAILURE() << "no item tick box";
    return h.record().nodes().front();
}

// What a press did: its messages (with the payload that names what was
// pressed), whether it turned the review to the large files, and the texts
// drawn after it (a list it opened).
struct Outcome {
    // Each message as msg_said renders it, in the order the press produced them, so two presses
    // match only if they sent the same kinds, payloads and order.
    std::vector<std::string> msgs;
    bool large_files_view = false;
    std::vector<std::string> texts;
    bool operator==(const Outcome&) const = default;
};

// Builds a message's text from its variant index, then appends the payload for the five kinds that
// name what was pressed. For example, SetItemSelected with item value 7 and selected true gives
// the index followed by " 7+". Every other kind is compared by its index alone.
std::string msg_said(const Msg& m) {
    std::string out = std::to_string(m.data.index());
    if (const auto* t = std::get_if<Msg::SelectTab>(&m.data)) {
        out += " " + std::to_string(static_cast<int>(t->category));
    }
    if (const auto* t = std::get_if<Msg::SetItemSelected>(&m.data)) {
        out += " " + std::to_string(t->item.value) + (t->selected ? "+" : "-");
    }
    if (const auto* t = std::get_if<Msg::SetCategorySelected>(&m.data)) {
        out += " " + std::to_string(static_cast<int>(t->category)) + (t->selected ? "+" : "-");
    }
    if (const auto* t = std::get_if<Msg::RevealLargeFile>(&m.data)) out += " " + std::to_string(t->row);
    if (const auto* t = std::get_if<Msg::SetExtraConfirm>(&m.data)) out += t->ticked ? " +" : " -";
    return out;
}

// Takes a snapshot of the harness after a press. Called with no messages, it records the state
// before any press, to compare against.
Outcome press_outcome(const std::vector<Msg>& msgs, const Harness& h) {
    Outcome o;
    for (const Msg& m : msgs) o.msgs.push_back(msg_said(m));
    o.large_files_view = h.view.large_files_view;
    o.texts = h.labels();
    return o;
}

struct Target {
    const char* name;
    app::AppState state;
    std::function<const Node&(const Harness&)> widget;
    // Whether the harness starts on the large-files review, for targets that only that view draws.
    bool large_files_view = false;
    // The pointer's window: tall enough to show a widget that the window
    // the click goes to has scrolled away.
    float pointer_height = 640.0F;
    // Whether the widget lies outside the default-sized access window. It is set only together
    // with the 1400 pointer height.
    bool scrolled_away = false;
};

// Counts matches down with a post-decrement: the node is returned when n was 0 before the
// decrement. So n = 1 gives the second matching widget, as the 보기 target uses.
const Node& nth_named(const Harness& h, Role role, const char* label, std::size_t n) {
    for (const Node& node : h.record().nodes()) {
        if (node.role == role && node.label == label && n-- == 0) return node;
    }
    ADD_FAILURE() << "no widget labelled \"" << label << "\"";
    return h.record().nodes().front();
}

app::AppState guide_open() {
    auto s = in_review();
    s.guide = app::PermissionGuide::Open;
    return s;
}

// A finished clean with one partially removed item, counted in the report. This makes the done
// page draw its list button for one skipped or failed item.
app::AppState done_with_issues() {
    engine::CleanReport report;
    engine::ItemOutcome o;
    o.display_path = "~/Library/Caches/stuck";
    o.status = engine::ItemStatus::partially_removed();
    report.outcomes.push_back(o);
    report.counts.count(o.status);
    auto s = fresh(engine::HomeKind::Fixture);
    s.phase = app::Phase{app::Phase::Done{std::make_shared<const engine::CleanReport>(report)}};
    return s;
}

// Every kind of widget a pointer presses, on the pages that draw it.
std::vector<Target> targets() {
    // Returns a lookup to run later. A harness has nodes only after it has drawn frames, and each
    // harness keeps its own record.
    const auto by_label = [](Role role, const char* label) {
        return [role, label](const Harness& h) -> const Node& { return h.find(role, label); };
    };
    const auto modal_button = [](const Harness& h) -> const Node& {
        for (const Node& n : h.record().nodes()) {
            if (n.modal && n.role == Role::Button && n.enabled) return n;
        }
        ADD_FAILURE() << "no button in the guide";
        return h.record().nodes().front();
    };
    // Fields are positional: name, state, widget, large-files view, pointer height, scrolled away.
    // Entries that stop at the widget keep the defaults.
    return {
        {"start page, 살펴보기", fresh(), by_label(Role::Button, "살펴보기")},
        {"review, 비우기…", in_review(), by_label(Role::Button, "비우기…")},
        {"review, an item's tick box", in_review(), item_tick_box},
        {"review, a category's tick box", in_review(), by_label(Role::CheckBox, "npm 캐시 전체 선택")},
        {"review, a category's row", in_review(), by_label(Role::Button, "npm 캐시")},
        {"review, a category's row scrolled out of the list", in_review(),
         by_label(Role::Button, "Cargo 레지스트리 사본"), false, 1400.0F, true},
        {"review, the large-files row", in_review(), by_label(Role::Button, "큰 파일"), false, 1400.0F, true},
        {"large files, a file's 보기 button", viewtest::large_files(3),
         [](const Harness& h) -> const Node& { return nth_named(h, Role::Button, "Finder에서 보기", 1); }, true},
        {"guide, its first button", guide_open(), modal_button},
        {"confirmation, the Trash tick box", in_confirming({4}),
         by_label(Role::CheckBox, "휴지통 항목은 복구할 수 없음을 확인했습니다")},
        {"confirmation, 취소", armed(in_confirming({0})), by_label(Role::Button, "취소")},
        {"confirmation, armed 영구 삭제 (out of the keyboard's reach)", armed(in_confirming({0})),
         by_label(Role::Button, "영구 삭제")},
        {"done, the list of skipped and failed items", done_with_issues(),
         by_label(Role::Button, "건너뛰거나 실패한 항목 1개")},
    };
}

TEST(AccessClick, PressesTheWidgetAsThePointerDoes) {
    for (const Target& t : targets()) {
        SCOPED_TRACE(t.name);
        // The pointer harness is 960 wide at the target's height. At 1400 rows, widgets that the
        // access window scrolls away are on screen for the pointer.
        Harness pointer(960.0F, t.pointer_height);
        pointer.view.large_files_view = t.large_files_view;
        pointer.frames(t.state, 4);
        const Outcome unpressed = press_outcome({}, pointer);
        Outcome by_pointer = press_outcome(pointer.click(t.state, t.widget(pointer)), pointer);
        // The pointer's press must have had some visible effect: messages, a change of view, or
        // new texts. Without one, comparing it with the access click would prove nothing.
        ASSERT_TRUE(!by_pointer.msgs.empty() || by_pointer.large_files_view != t.large_files_view ||
                    by_pointer.texts != unpressed.texts);

        // The access harness keeps its default size, so a scrolled-away target is drawn hidden
        // there and can still be clicked.
        Harness access;
        access.view.large_files_view = t.large_files_view;
        access.frames(t.state, 4);
        const Node& widget = t.widget(access);
        EXPECT_EQ(widget.hidden, t.scrolled_away);
        Outcome by_access = press_outcome(access.access_click(t.state, widget), access);
        // A window of another height shows other texts.
        if (t.pointer_height != 640.0F) {
            by_pointer.texts.clear();
            by_access.texts.clear();
        }
        EXPECT_EQ(by_access, by_pointer);
        // Delivered once: the next frame presses nothing.
        EXPECT_TRUE(access.frames(t.state, 2).empty());
    }
}

// Each guard runs in its own harness, so no frame or click leaks from one case into the next.
TEST(AccessClick, GuardRailsHoldForIt) {
    {
        SCOPED_TRACE("a delete button not yet armed");
        const auto s = in_confirming({0});
        Harness h;
        h.frames(s, 2);
        const Node& button = h.find(Role::Button, "영구 삭제");
        // The button must really be disabled for the empty result to show the guard, not a missed
        // widget.
        ASSERT_FALSE(button.enabled);
        EXPECT_TRUE(h.access_click(s, button).empty());
    }
    {
        SCOPED_TRACE("비우기… with nothing selected");
        auto s = in_review();
        select_only(s, {});
        Harness h;
        h.frames(s, 2);
        const Node& button = h.find(Role::Button, "비우기…");
        ASSERT_FALSE(button.enabled);
        EXPECT_TRUE(h.access_click(s, button).empty());
    }
    {
        SCOPED_TRACE("a click meant for another page");
        const auto s = in_review();
        Harness h;
        h.frames(s, 2);
        const Node button = h.find(Role::Button, "비우기…");
        // Makes the harness's ImGui context current before delivering, because the click goes
        // through a11y::current().
        const auto deliver = [&](std::optional<ui::toolkit::access::a11y::Click> click) {
            ImGui::SetCurrentContext(h.imgui());
            ui::toolkit::access::a11y::current().deliver(click);
        };
        // The first click names the next page, the second another root. Each must press nothing on
        // the next frame.
        deliver(ui::toolkit::access::a11y::Click{button.id, h.record().page() + 1, button.root});
        EXPECT_TRUE(h.frame(s).empty());
        deliver(ui::toolkit::access::a11y::Click{button.id, h.record().page(), button.root + 1});
        EXPECT_TRUE(h.frame(s).empty());
        deliver(std::nullopt);
    }
    {
        SCOPED_TRACE("a widget behind the guide's modal");
        auto s = in_review();
        s.guide = app::PermissionGuide::Open;
        Harness h;
        h.frames(s, 4);
        const Node button = h.find(Role::Button, "비우기…");
        // The button lies outside the modal, so the press is refused by the modal guard and not
        // because the button is missing.
        EXPECT_FALSE(button.modal);
        EXPECT_TRUE(h.access_click(s, button).empty());
        // The modal's own widgets are pressed.
        bool pressed = false;
        // Finds the first enabled button inside the modal. It clicks that button in a fresh
        // harness drawn the same way, so the refused click in h cannot affect it, then stops after
        // one.
        for (const Node& n : h.record().nodes()) {
            if (n.modal && n.role == Role::Button && n.enabled) {
                Harness again;
                again.frames(s, 4);
                const Node& same = again.find(Role::Button, n.label);
                pressed = !again.access_click(s, same).empty();
                break;
            }
        }
        EXPECT_TRUE(pressed);
    }
}

}  // namespace
