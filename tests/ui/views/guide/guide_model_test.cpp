// The permission guide's content over launch kind, access, guide state and
// phase: steps and warnings, the status line, the buttons and their messages.
#include "ui/views/guide/guide_model.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using app::AppState;
using app::PermissionGuide;
using engine::FdaStatus;
using ports::LaunchInfo;
using ports::LaunchKind;
using ports::Signing;
using ui::views::GuideAction;
using ui::views::GuideBlock;
using ui::views::GuideButtonKind;
using ui::views::Tone;
using K = ports::LaunchKind::Kind;

// Bundle path given to the Team, AdHoc and Terminal launches; every other launch in launch()
// carries std::nullopt instead.
const std::string APP = "/Applications/Vorlix.app";

// Launch shapes for the tests, each mapped to a LaunchInfo by launch(). Team, AdHoc and
// BundleNoPath are bundle launches that differ in signing, and only BundleNoPath lacks a path.
enum class Launch { Team, AdHoc, BundleNoPath, Terminal, NotBundle, Translocated, Unknown };
// Phase the guide is drawn over. ReviewWithout and ReviewWith differ only in the access recorded
// in the review's scan report, not in the live AppState::fda.
enum class Where { Idle, ReviewWithout, ReviewWith, Confirming, Done };

LaunchInfo launch(Launch l) {
    switch (l) {
        case Launch::Team: return {APP, LaunchKind::bundle(Signing::Team)};
        case Launch::AdHoc: return {APP, LaunchKind::bundle(Signing::AdHoc)};
        case Launch::BundleNoPath: return {std::nullopt, LaunchKind::bundle(Signing::Other)};
        case Launch::Terminal: return {APP, LaunchKind::of(K::FromTerminal)};
        case Launch::NotBundle: return {std::nullopt, LaunchKind::of(K::NotBundle)};
        case Launch::Translocated: return {std::nullopt, LaunchKind::of(K::Translocated)};
        case Launch::Unknown: return {std::nullopt, LaunchKind::of(K::Unknown)};
    }
    // Reached only for a value outside the enum; every listed case returns inside the switch.
    return {};
}

// Starts from AppState::initial(home, false) and overwrites launch, fda and guide. Idle keeps the
// phase that initial gives. For example, ReviewWithout with fda Granted models access granted
// after a scan that ran without it.
AppState state(Launch l, FdaStatus fda, PermissionGuide g, Where where = Where::Idle,
               engine::HomeKind home = engine::HomeKind::Live) {
    AppState s = AppState::initial(home, false);
    s.launch = launch(l);
    s.fda = fda;
    s.guide = g;
    auto report = std::make_shared<engine::ScanReport>();
    switch (where) {
        case Where::Idle: break;
        case Where::ReviewWithout:
        case Where::ReviewWith:
            // The report's fda tells the model whether the shown review already had access, which
            // is what decides between the rescan prompt and the plain confirmation.
            report->fda = where == Where::ReviewWith ? FdaStatus::Granted : FdaStatus::Missing;
            s.phase.data = app::Phase::Review{report, {}, 0, engine::CategoryId::Trash};
            break;
        case Where::Confirming: s.phase.data = app::Phase::Confirming{}; break;
        case Where::Done: s.phase.data = app::Phase::Done{}; break;
    }
    return s;
}

// Collects only Text blocks of the one tone, in body order; Button and Space blocks are skipped.
std::vector<std::string> texts(const ui::views::GuideModel& m, Tone tone) {
    std::vector<std::string> out;
    for (const auto& b : m.body) {
        if (b.kind == GuideBlock::Kind::Text && b.tone == tone) out.emplace_back(b.text);
    }
    return out;
}

// Matches the whole text exactly, in any tone; a prefix does not count.
bool has_text(const ui::views::GuideModel& m, std::string_view t) {
    for (const auto& b : m.body) {
        if (b.kind == GuideBlock::Kind::Text && b.text == t) return true;
    }
    return false;
}

// "label:P", "label:S" or "label:-" for each button, blank-separated.
std::string row(const ui::views::GuideModel& m) {
    std::string out;
    for (const auto& b : m.buttons) {
        if (!out.empty()) out += ' ';
        // Primary maps to P and Secondary to S; any other kind shows as "-". So "권한 다시 확인:- 닫기:S"
        // is a plain check button followed by a secondary close.
        out += std::string(b.label) + ':' +
               (b.kind == GuideButtonKind::Primary ? "P" : b.kind == GuideButtonKind::Secondary ? "S" : "-");
    }
    return out;
}

// An empty result is read by the tests as "no numbered steps shown", since every step list starts
// with "1. ".
std::string first_step(const ui::views::GuideModel& m) {
    for (const auto& b : m.body) {
        if (b.kind == GuideBlock::Kind::Text && b.text.starts_with("1. ")) return std::string(b.text);
    }
    return "";
}

// Each case opens the guide in PermissionGuide::Open with no error. It then checks the count of
// Danger lines, step 1, the step 2 that tells launches apart, the Finder reveal button, the drag
// hint, the rebuild note and the fixed three-block header.
TEST(GuideModel, StepsWarningsAndNotesByLaunch) {
    struct Case {
        Launch launch;
        FdaStatus fda;
        int warnings;            // danger lines
        const char* step1;       // "" when no steps are shown
        const char* step2_start; // the step that tells the launches apart
        bool reveal;             // "Finder에서 Vorlix 보기"
        bool drag_hint;
        bool rebuild_note;
    };
    // With access Granted, the steps vanish but AdHoc keeps its rebuild note and NotBundle keeps
    // both of its warnings. A Team launch with access shows neither.
    const Case cases[] = {
        {Launch::Team, FdaStatus::Missing, 0, "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.",
         "2. 목록에 Vorlix가 있으면", true, true, false},
        {Launch::AdHoc, FdaStatus::Unknown, 0, "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.",
         "2. 목록에 Vorlix가 있으면", true, true, true},
        {Launch::AdHoc, FdaStatus::Granted, 0, "", "", false, false, true},
        {Launch::BundleNoPath, FdaStatus::Missing, 0,
         "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.", "2. 목록에서 Vorlix의 스위치를", false,
         false, false},
        {Launch::Unknown, FdaStatus::Unknown, 0, "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.",
         "2. 목록에서 Vorlix의 스위치를", false, false, false},
        {Launch::Terminal, FdaStatus::Missing, 2, "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.",
         "2. Vorlix를 실행한 터미널 앱의", true, false, false},
        {Launch::NotBundle, FdaStatus::Missing, 2,
         "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.", "2. Vorlix를 실행한 터미널 앱의", false,
         false, false},
        {Launch::NotBundle, FdaStatus::Granted, 2, "", "", false, false, false},
        {Launch::Translocated, FdaStatus::Missing, 1, "1. Vorlix를 종료합니다.", "2. Finder에서 Vorlix를 응용", false,
         false, false},
        {Launch::Team, FdaStatus::Granted, 0, "", "", false, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Labels each failure with the case's index, counting from 0.
        SCOPED_TRACE(n++);
        const auto m = ui::views::guide_model(state(c.launch, c.fda, PermissionGuide::Open), std::nullopt);
        EXPECT_EQ(texts(m, Tone::Danger).size(), static_cast<std::size_t>(c.warnings));
        EXPECT_EQ(first_step(m), c.step1);
        bool step2 = false;
        // When step2_start is empty the loop never sets step2, and the next line then demands
        // false. An empty prefix therefore means no Text line may be taken as a step 2.
        for (const auto& t : texts(m, Tone::Text)) step2 = step2 || (*c.step2_start && t.starts_with(c.step2_start));
        EXPECT_EQ(step2, *c.step2_start != 0);
        bool reveal = false;
        // Every Button block in the body must be the reveal button with the RevealApp action, so
        // the body holds no other kind of button.
        for (const auto& b : m.body) {
            if (b.kind == GuideBlock::Kind::Button) {
                reveal = true;
                EXPECT_EQ(b.text, "Finder에서 Vorlix 보기");
                EXPECT_EQ(b.action, GuideAction::RevealApp);
            }
        }
        EXPECT_EQ(reveal, c.reveal);
        EXPECT_EQ(has_text(m, "끌어다 놓기가 안 되면 목록 아래의 + 를 누르고 Vorlix를 고릅니다."), c.drag_hint);
        EXPECT_EQ(has_text(m, "직접 빌드한 앱은 다시 빌드하면 허용이 풀릴 수 있습니다. 그때는 목록에서 Vorlix를 지우고 "
                              "다시 추가합니다."),
                  c.rebuild_note);
        // The first three blocks are the same in every case: the intro text, a Weak line at size
        // 13, then a Space.
        ASSERT_GE(m.body.size(), 3u);
        EXPECT_TRUE(m.body[0].text.starts_with("주로 휴지통의"));
        EXPECT_EQ(m.body[1].tone, Tone::Weak);
        EXPECT_EQ(m.body[1].size, 13.0f);
        EXPECT_EQ(m.body[2].kind, GuideBlock::Kind::Space);
    }
}

// For a Terminal launch, body[3] and body[4] are the two Danger warnings counted in the table
// above. The recommendation follows in plain Text tone, then a 4-point space, so step 1 lands at
// index 7.
TEST(GuideModel, TerminalLaunchRecommendsTheAppAndOrdersItsWarnings) {
    const auto m = ui::views::guide_model(state(Launch::Terminal, FdaStatus::Missing, PermissionGuide::Open), {});
    ASSERT_GE(m.body.size(), 8u);
    EXPECT_EQ(m.body[3].text, "터미널에서 실행해서 권한은 Vorlix가 아니라 그 터미널 앱에 붙습니다.");
    EXPECT_EQ(m.body[4].text, "터미널 앱에 주면 그 터미널에서 실행하는 모든 프로그램이 전체 디스크에 접근할 수 있습니다.");
    EXPECT_EQ(m.body[5].text, "Finder에서 Vorlix 앱(Vorlix.app)을 열어 Vorlix에만 권한을 주는 것을 권합니다.");
    EXPECT_EQ(m.body[5].tone, Tone::Text);
    EXPECT_EQ(m.body[6].kind, GuideBlock::Kind::Space);
    EXPECT_EQ(m.body[6].size, 4.0f);
    EXPECT_EQ(m.body[7].text, "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.");
}

TEST(GuideModel, StatusLine) {
    struct Case {
        Launch launch;
        FdaStatus fda;
        PermissionGuide guide;
        Where where;
        const char* text;
        Tone tone;
    };
    using G = PermissionGuide;
    // Waiting and Returned share the waiting line. For NotYetVisible, Unknown access gives the
    // "could not check" line and Missing gives the "not visible yet" line. Terminal and NotBundle
    // launches name the terminal app there; the other launches name Vorlix.
    const Case cases[] = {
        {Launch::Team, FdaStatus::Missing, G::Waiting, Where::Idle, "허용을 기다리는 중입니다. 1초마다 다시 확인합니다.",
         Tone::Text},
        {Launch::Terminal, FdaStatus::Unknown, G::Returned, Where::ReviewWithout,
         "허용을 기다리는 중입니다. 1초마다 다시 확인합니다.", Tone::Text},
        {Launch::Terminal, FdaStatus::Unknown, G::NotYetVisible, Where::Idle,
         "권한을 확인하지 못했습니다. 스위치를 켰다면 터미널 앱을 다시 열어 확인하십시오.", Tone::Danger},
        {Launch::NotBundle, FdaStatus::Missing, G::NotYetVisible, Where::Idle,
         "아직 권한이 보이지 않습니다. 스위치를 켰다면 터미널 앱을 다시 열어야 적용됩니다.", Tone::Danger},
        {Launch::Team, FdaStatus::Unknown, G::NotYetVisible, Where::Idle,
         "권한을 확인하지 못했습니다. 스위치를 켰다면 Vorlix를 다시 열어 확인하십시오.", Tone::Danger},
        {Launch::Translocated, FdaStatus::Missing, G::NotYetVisible, Where::Idle,
         "아직 권한이 보이지 않습니다. 스위치를 켰다면 Vorlix를 다시 열어야 적용됩니다.", Tone::Danger},
        {Launch::Unknown, FdaStatus::Unknown, G::Open, Where::Idle, "전체 디스크 접근 권한: 확인 전", Tone::Weak},
        {Launch::Terminal, FdaStatus::Missing, G::Open, Where::Idle, "전체 디스크 접근 권한: 없음", Tone::Weak},
        {Launch::Team, FdaStatus::Missing, G::Granted, Where::Idle, "전체 디스크 접근 권한: 없음", Tone::Weak},
        // Granted: a review made without access asks for a new scan before the guide's own state speaks.
        {Launch::Team, FdaStatus::Granted, G::Granted, Where::ReviewWithout,
         "권한이 확인됐습니다. 휴지통까지 보려면 다시 살펴보십시오. 고른 항목은 기본값으로 돌아갑니다.", Tone::Accent},
        {Launch::Team, FdaStatus::Granted, G::Waiting, Where::ReviewWithout,
         "권한이 확인됐습니다. 휴지통까지 보려면 다시 살펴보십시오. 고른 항목은 기본값으로 돌아갑니다.", Tone::Accent},
        {Launch::Team, FdaStatus::Granted, G::Granted, Where::ReviewWith,
         "권한이 확인됐습니다. 이제 휴지통도 살펴볼 수 있습니다.", Tone::Accent},
        {Launch::Team, FdaStatus::Granted, G::Granted, Where::Idle, "권한이 확인됐습니다. 이제 휴지통도 살펴볼 수 있습니다.",
         Tone::Accent},
        {Launch::Team, FdaStatus::Granted, G::Open, Where::ReviewWith, "전체 디스크 접근 권한이 이미 있습니다.",
         Tone::Accent},
        {Launch::Terminal, FdaStatus::Granted, G::NotYetVisible, Where::Done, "전체 디스크 접근 권한이 이미 있습니다.",
         Tone::Accent},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        const auto m = ui::views::guide_model(state(c.launch, c.fda, c.guide, c.where), std::nullopt);
        EXPECT_EQ(m.status.text, c.text);
        EXPECT_EQ(m.status.tone, c.tone);
    }
}

TEST(GuideModel, ActionRow) {
    struct Case {
        Launch launch;
        FdaStatus fda;
        PermissionGuide guide;
        Where where;
        engine::HomeKind home;
        const char* row;
    };
    using G = PermissionGuide;
    // Home kind passed to AppState::initial; the FIXTURE row shows the relaunch button withheld,
    // with the system settings button taking the primary slot.
    constexpr auto LIVE = engine::HomeKind::Live;
    constexpr auto FIXTURE = engine::HomeKind::Fixture;
    // The relaunch button appears as Primary for NotYetVisible only on a live home, outside
    // Confirming, and for a bundle launch with a path. When it appears, the system settings button
    // drops to Secondary. Terminal and BundleNoPath launches never get it.
    const Case cases[] = {
        {Launch::Team, FdaStatus::Granted, G::Open, Where::Idle, LIVE, "권한 다시 확인:- 닫기:S"},
        {Launch::Team, FdaStatus::Granted, G::Granted, Where::ReviewWithout, LIVE,
         "휴지통까지 다시 살펴보기:P 권한 다시 확인:- 닫기:S"},
        {Launch::Team, FdaStatus::Granted, G::Granted, Where::ReviewWith, LIVE, "권한 다시 확인:- 닫기:S"},
        {Launch::Team, FdaStatus::Missing, G::Open, Where::ReviewWithout, LIVE,
         "시스템 설정 열기:P 권한 다시 확인:- 닫기:S"},
        {Launch::Team, FdaStatus::Missing, G::NotYetVisible, Where::ReviewWithout, LIVE,
         "Vorlix 다시 열기:P 시스템 설정 열기:S 권한 다시 확인:- 닫기:S"},
        {Launch::AdHoc, FdaStatus::Unknown, G::NotYetVisible, Where::Done, LIVE,
         "Vorlix 다시 열기:P 시스템 설정 열기:S 권한 다시 확인:- 닫기:S"},
        {Launch::Team, FdaStatus::Missing, G::NotYetVisible, Where::Idle, FIXTURE,
         "시스템 설정 열기:P 권한 다시 확인:- 닫기:S"},
        {Launch::Team, FdaStatus::Missing, G::NotYetVisible, Where::Confirming, LIVE,
         "시스템 설정 열기:P 권한 다시 확인:- 닫기:S"},
        {Launch::BundleNoPath, FdaStatus::Missing, G::NotYetVisible, Where::Idle, LIVE,
         "시스템 설정 열기:P 권한 다시 확인:- 닫기:S"},
        {Launch::Terminal, FdaStatus::Missing, G::NotYetVisible, Where::Idle, LIVE,
         "시스템 설정 열기:P 권한 다시 확인:- 닫기:S"},
        {Launch::Team, FdaStatus::Missing, G::Waiting, Where::Idle, LIVE, "시스템 설정 열기:P 권한 다시 확인:- 닫기:S"},
        {Launch::Translocated, FdaStatus::Missing, G::Open, Where::Idle, LIVE, "권한 다시 확인:- 닫기:S"},
        {Launch::Translocated, FdaStatus::Granted, G::Open, Where::ReviewWithout, LIVE,
         "휴지통까지 다시 살펴보기:P 권한 다시 확인:- 닫기:S"},
        // Granted while the relaunch is on offer: both primary actions fit.
        {Launch::Team, FdaStatus::Granted, G::NotYetVisible, Where::ReviewWithout, LIVE,
         "휴지통까지 다시 살펴보기:P Vorlix 다시 열기:P 권한 다시 확인:- 닫기:S"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n++);
        const auto m = ui::views::guide_model(state(c.launch, c.fda, c.guide, c.where, c.home), std::nullopt);
        EXPECT_EQ(row(m), c.row);
        ASSERT_FALSE(m.buttons.empty());
        for (std::size_t i = 0; i < m.buttons.size(); ++i) {
            // in_child is true for the last button alone, so the close button is laid out apart
            // from the rest of the row.
            EXPECT_EQ(m.buttons[i].in_child, i + 1 == m.buttons.size()) << "only 닫기 sits in the child area";
        }
    }
}

// Over the whole matrix: what must hold together whatever the combination.
TEST(GuideModel, EveryCombinationKeepsItsRules) {
    const Launch launches[] = {Launch::Team,      Launch::AdHoc,        Launch::BundleNoPath, Launch::Terminal,
                               Launch::NotBundle, Launch::Translocated, Launch::Unknown};
    const FdaStatus accesses[] = {FdaStatus::Granted, FdaStatus::Missing, FdaStatus::Unknown};
    const PermissionGuide guides[] = {PermissionGuide::Open, PermissionGuide::Waiting, PermissionGuide::Returned,
                                      PermissionGuide::NotYetVisible, PermissionGuide::Granted};
    const Where wheres[] = {Where::Idle, Where::ReviewWithout, Where::ReviewWith, Where::Confirming, Where::Done};
    // 7 launches × 3 accesses × 5 guide states × 5 phases × 2 homes gives 1050 models. The trace
    // below leaves out the home, so a failing label can stand for either home.
    for (Launch l : launches) {
        for (FdaStatus fda : accesses) {
            for (PermissionGuide g : guides) {
                for (Where w : wheres) {
                    for (auto home : {engine::HomeKind::Live, engine::HomeKind::Fixture}) {
                        const auto s = state(l, fda, g, w, home);
                        SCOPED_TRACE(std::to_string(static_cast<int>(l)) + "/" + std::to_string(static_cast<int>(fda)) +
                                     "/" + std::string(app::guide_name(g)) + "/" + std::to_string(static_cast<int>(w)));
                        const auto m = ui::views::guide_model(s, std::nullopt);
                        const bool granted = fda == FdaStatus::Granted;
                        // Steps appear exactly when access is not Granted, and the status tone is
                        // Accent exactly when it is.
                        EXPECT_EQ(first_step(m).empty(), granted) << "steps only while access is missing";
                        EXPECT_FALSE(m.status.text.empty());
                        EXPECT_EQ(m.status.tone == Tone::Accent, granted);
                        int primaries = 0;
                        bool grant = false;
                        for (const auto& b : m.buttons) {
                            primaries += b.kind == GuideButtonKind::Primary;
                            grant = grant || b.action == GuideAction::GrantAccess;
                        }
                        // The settings button appears whenever access is not Granted, except for
                        // Translocated launches, whose steps begin by quitting the app instead.
                        EXPECT_EQ(grant, !granted && l != Launch::Translocated);
                        EXPECT_LE(primaries, 2);
                        EXPECT_EQ(m.buttons.back().action, GuideAction::Close);
                        // These two checks need at least two buttons, so every combination must
                        // end with CheckAccess followed by Close.
                        EXPECT_EQ(m.buttons[m.buttons.size() - 2].action, GuideAction::CheckAccess);
                        for (const auto& b : m.body) {
                            if (b.kind == GuideBlock::Kind::Button) {
                                // The reveal button may appear only when the launch carries a
                                // bundle path.
                                EXPECT_TRUE(s.launch.bundle.has_value());
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(GuideModel, TheActionErrorIsShownAsGiven) {
    const auto s = state(Launch::Team, FdaStatus::Missing, PermissionGuide::Open);
    // With std::nullopt the model has no error. A given string comes back byte for byte, so the
    // model neither formats nor filters it.
    EXPECT_FALSE(ui::views::guide_model(s, std::nullopt).error.has_value());
    const std::string hostile = "%s%n ## ### \x1b[31m \xff";
    EXPECT_EQ(ui::views::guide_model(s, hostile).error, hostile);
}

TEST(GuideModel, MessagesOfEachAction) {
    struct Case {
        GuideAction action;
        std::vector<std::size_t> kinds;  // indices into Msg::Data
        bool clears_error;
    };
    using D = app::Msg::Data;
    // Builds a Msg::Data from one alternative and takes its variant index, so the expectations
    // follow the variant's order rather than fixed numbers.
    auto idx = [](auto m) { return D(m).index(); };
    const Case cases[] = {
        {GuideAction::RevealApp, {idx(app::Msg::RevealApp{})}, false},
        {GuideAction::Rescan, {idx(app::Msg::CloseGuide{}), idx(app::Msg::StartScan{})}, false},
        {GuideAction::Relaunch, {idx(app::Msg::Relaunch{})}, false},
        {GuideAction::GrantAccess, {idx(app::Msg::GrantAccess{})}, true},
        {GuideAction::CheckAccess, {idx(app::Msg::CheckAccess{})}, false},
        {GuideAction::Close, {idx(app::Msg::CloseGuide{})}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        std::vector<std::size_t> got;
        for (const auto& m : ui::views::guide_messages(c.action)) got.push_back(m.data.index());
        EXPECT_EQ(got, c.kinds);
        // Of the six actions, only GrantAccess clears the shown error.
        EXPECT_EQ(ui::views::guide_action_clears_error(c.action), c.clears_error);
    }
}

}  // namespace
