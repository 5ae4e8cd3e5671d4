// The permission guide's content as data: which texts, steps and buttons fit
// the launch, the access state, the guide's own state and the phase.
#include "ui/views/guide/guide_model.hpp"

#include <array>

namespace ui::views {
namespace {

using app::AppState;
using app::PermissionGuide;
using engine::FdaStatus;
using K = ports::LaunchKind::Kind;

using Steps = std::array<std::string_view, 3>;

// Steps for a launch from a terminal, or from outside a bundle: the access lands on the terminal
// app, so the last step reopens that app before launching again. Each Steps array holds exactly
// three lines, and body() pushes them in order.
constexpr Steps TERMINAL_STEPS = {
    "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.",
    "2. Vorlix를 실행한 터미널 앱의 스위치를 켭니다. 없으면 + 를 눌러 그 앱을 추가합니다.",
    "3. 터미널 앱을 다시 연 뒤 Vorlix를 다시 실행합니다.",
};
// There is no system-settings step here, because buttons() offers no GrantAccess for a
// translocated launch; the app has to be moved out of its temporary location first.
constexpr Steps TRANSLOCATED_STEPS = {
    "1. Vorlix를 종료합니다.",
    "2. Finder에서 Vorlix를 응용 프로그램 폴더로 옮깁니다.",
    "3. 옮긴 Vorlix를 다시 열고 '권한 주기…'를 누릅니다.",
};
// Used only for a bundle launch whose bundle path is known. The drag step refers to the small
// window that the reveal action opens beside the list.
constexpr Steps BUNDLE_STEPS = {
    "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.",
    "2. 목록에 Vorlix가 있으면 스위치를 켭니다. 없으면 옆에 뜬 작은 창의 Vorlix 아이콘을 목록으로 끌어다 놓습니다.",
    "3. 켜면 Vorlix가 스스로 확인합니다. 암호를 묻거나 다시 열라고 하면 따릅니다.",
};
constexpr Steps PLAIN_STEPS = {
    "1. '시스템 설정 열기'를 누르면 전체 디스크 접근 권한 화면이 열립니다.",
    "2. 목록에서 Vorlix의 스위치를 켭니다. 없으면 목록 아래의 + 를 눌러 Vorlix를 추가합니다.",
    "3. 켜면 Vorlix가 스스로 확인합니다. 암호를 묻거나 다시 열라고 하면 따릅니다.",
};

// The action field has no meaning for a Text block. It is given a fixed filler value so that two
// blocks with the same text, size and tone compare equal.
GuideBlock text(std::string_view t, Tone tone = Tone::Text, float size = 14.0f) {
    return GuideBlock{GuideBlock::Kind::Text, t, size, tone, GuideAction::RevealApp};
}
// For a Space block, `size` carries the height and the text stays empty.
GuideBlock space(float height) { return GuideBlock{GuideBlock::Kind::Space, {}, height, Tone::Text, GuideAction::RevealApp}; }

// A launch outside a bundle counts as a terminal launch, so both kinds share the warnings, the
// steps and the status wording.
bool from_terminal(K kind) { return kind == K::NotBundle || kind == K::FromTerminal; }

// The review on screen was made before access was seen: a new scan would
// reach the Trash.
bool review_without_access(const AppState& state) {
    // A missing report means there is nothing to compare against, so the answer is false.
    const auto* review = state.phase.as<app::Phase::Review>();
    return review != nullptr && review->report != nullptr && review->report->fda != FdaStatus::Granted;
}

// Order: the explanation first, then the launch's warning, then the steps and the reveal button
// only while access is not Granted, and last the ad hoc signing note, which is shown even once
// access is Granted.
std::vector<GuideBlock> body(const AppState& state) {
    const K kind = state.launch.kind.kind;
    const bool path_known = state.launch.bundle.has_value();
    std::vector<GuideBlock> out;
    out.push_back(text("주로 휴지통의 크기를 확인하고 비우는 데 필요합니다. 다른 묶음은 대부분 권한 없이 살펴보고 비울 수 "
                       "있고, 읽지 못한 폴더는 건너뜁니다."));
    out.push_back(text("Vorlix는 정해 둔 폴더만 읽고, 읽은 내용을 어디에도 보내지 않습니다.", Tone::Weak, 13.0f));
    out.push_back(space(8.0f));
    if (from_terminal(kind)) {
        out.push_back(text("터미널에서 실행해서 권한은 Vorlix가 아니라 그 터미널 앱에 붙습니다.", Tone::Danger));
        out.push_back(text("터미널 앱에 주면 그 터미널에서 실행하는 모든 프로그램이 전체 디스크에 접근할 수 있습니다.",
                           Tone::Danger));
        out.push_back(text("Finder에서 Vorlix 앱(Vorlix.app)을 열어 Vorlix에만 권한을 주는 것을 권합니다."));
        out.push_back(space(4.0f));
    } else if (kind == K::Translocated) {
        out.push_back(text("macOS가 Vorlix를 임시 위치에서 실행하고 있습니다. 응용 프로그램 폴더로 옮긴 뒤 권한을 주십시오.",
                           Tone::Danger));
        out.push_back(space(4.0f));
    }
    if (state.fda != FdaStatus::Granted) {
        // The first matching condition wins. For example, a Bundle launch whose path is unknown
        // falls through to PLAIN_STEPS.
        const Steps& steps = from_terminal(kind)                   ? TERMINAL_STEPS
                             : kind == K::Translocated             ? TRANSLOCATED_STEPS
                             : kind == K::Bundle && path_known     ? BUNDLE_STEPS
                                                                   : PLAIN_STEPS;
        for (std::string_view step : steps) out.push_back(text(step));
        out.push_back(space(6.0f));
        // This uses the same condition that chose BUNDLE_STEPS, so this fallback note only ever
        // follows the drag step.
        if (kind == K::Bundle && path_known) {
            out.push_back(text("끌어다 놓기가 안 되면 목록 아래의 + 를 누르고 Vorlix를 고릅니다.", Tone::Weak, 13.0f));
        }
        // Revealing the app needs its bundle path. A translocated copy is skipped because its
        // steps say to move the app instead.
        if (kind != K::Translocated && path_known) {
            out.push_back(GuideBlock{GuideBlock::Kind::Button, "Finder에서 Vorlix 보기", 14.0f, Tone::Text,
                                     GuideAction::RevealApp});
        }
    }
    // This compares the whole LaunchKind, signing included, so only an ad hoc–signed bundle gets
    // the rebuild note.
    if (state.launch.kind == ports::LaunchKind::bundle(ports::Signing::AdHoc)) {
        out.push_back(space(4.0f));
        out.push_back(text("직접 빌드한 앱은 다시 빌드하면 허용이 풀릴 수 있습니다. 그때는 목록에서 Vorlix를 지우고 다시 "
                           "추가합니다.",
                           Tone::Weak, 13.0f));
    }
    return out;
}

// The order of the checks matters. While access is not Granted and the guide is Waiting or
// Returned, the waiting line wins; for example, Missing with Waiting shows the waiting line, not
// "none". The Granted lines are reached only after the Unknown and Missing branches.
GuideStatus status(const AppState& state) {
    const bool terminal = from_terminal(state.launch.kind.kind);
    const PermissionGuide g = state.guide;
    if (state.fda != FdaStatus::Granted && (g == PermissionGuide::Waiting || g == PermissionGuide::Returned)) {
        return {"허용을 기다리는 중입니다. 1초마다 다시 확인합니다.", Tone::Text};
    }
    if (state.fda == FdaStatus::Unknown) {
        // Any guide state other than NotYetVisible gets the plain weak line. NotYetVisible gets
        // the danger hint to reopen the terminal app or the app itself.
        if (g != PermissionGuide::NotYetVisible) return {"전체 디스크 접근 권한: 확인 전", Tone::Weak};
        return {terminal ? "권한을 확인하지 못했습니다. 스위치를 켰다면 터미널 앱을 다시 열어 확인하십시오."
                         : "권한을 확인하지 못했습니다. 스위치를 켰다면 Vorlix를 다시 열어 확인하십시오.",
                Tone::Danger};
    }
    if (state.fda == FdaStatus::Missing) {
        if (g != PermissionGuide::NotYetVisible) return {"전체 디스크 접근 권한: 없음", Tone::Weak};
        return {terminal ? "아직 권한이 보이지 않습니다. 스위치를 켰다면 터미널 앱을 다시 열어야 적용됩니다."
                         : "아직 권한이 보이지 않습니다. 스위치를 켰다면 Vorlix를 다시 열어야 적용됩니다.",
                Tone::Danger};
    }
    // Reached only when access is Granted. The review on screen predates that grant, so the user
    // is told to scan again.
    if (review_without_access(state)) {
        return {"권한이 확인됐습니다. 휴지통까지 보려면 다시 살펴보십시오. 고른 항목은 기본값으로 돌아갑니다.", Tone::Accent};
    }
    if (g == PermissionGuide::Granted) return {"권한이 확인됐습니다. 이제 휴지통도 살펴볼 수 있습니다.", Tone::Accent};
    return {"전체 디스크 접근 권한이 이미 있습니다.", Tone::Accent};
}

std::vector<GuideButton> buttons(const AppState& state) {
    const bool granted = state.fda == FdaStatus::Granted;
    const bool locked = state.phase.is<app::Phase::Confirming>() || state.phase.is<app::Phase::Cleaning>();
    // A relaunch is offered only for a NotYetVisible grant of a bundle launch with a known path,
    // in the live home, and never while a clean is being confirmed or running.
    const bool relaunch = state.guide == PermissionGuide::NotYetVisible && state.launch.kind.is_bundle() &&
                          state.launch.bundle.has_value() && state.home_kind == engine::HomeKind::Live && !locked;
    std::vector<GuideButton> out;
    // Rescan comes first, as a primary button.
    if (granted && review_without_access(state)) {
        out.push_back({"휴지통까지 다시 살펴보기", GuideButtonKind::Primary, GuideAction::Rescan, false});
    }
    if (relaunch) out.push_back({"Vorlix 다시 열기", GuideButtonKind::Primary, GuideAction::Relaunch, false});
    // When the relaunch button takes the primary look, the settings button steps down to
    // secondary. A translocated launch never gets the settings button.
    if (!granted && state.launch.kind.kind != K::Translocated) {
        out.push_back({"시스템 설정 열기", relaunch ? GuideButtonKind::Secondary : GuideButtonKind::Primary,
                       GuideAction::GrantAccess, false});
    }
    // The check and close buttons are always present. Close comes last and is the only one flagged
    // to sit in its own child area.
    out.push_back({"권한 다시 확인", GuideButtonKind::Plain, GuideAction::CheckAccess, false});
    out.push_back({"닫기", GuideButtonKind::Secondary, GuideAction::Close, true});
    return out;
}

}  // namespace

// The error is passed through unchanged. Body, status and buttons are each recomputed from the
// state on every call.
GuideModel guide_model(const AppState& state, const std::optional<std::string>& action_error) {
    return GuideModel{body(state), status(state), action_error, buttons(state)};
}

std::vector<app::Msg> guide_messages(GuideAction action) {
    std::vector<app::Msg> out;
    switch (action) {
        case GuideAction::RevealApp: out.emplace_back(app::Msg::RevealApp{}); break;
        // Rescan sends CloseGuide and then StartScan, in that order, within one press.
        case GuideAction::Rescan:
            out.emplace_back(app::Msg::CloseGuide{});
            out.emplace_back(app::Msg::StartScan{});
            break;
        case GuideAction::Relaunch: out.emplace_back(app::Msg::Relaunch{}); break;
        case GuideAction::GrantAccess: out.emplace_back(app::Msg::GrantAccess{}); break;
        case GuideAction::CheckAccess: out.emplace_back(app::Msg::CheckAccess{}); break;
        case GuideAction::Close: out.emplace_back(app::Msg::CloseGuide{}); break;
    }
    return out;
}

// Only GrantAccess starts a request whose failure would be reported anew, so only it clears the
// old error first.
bool guide_action_clears_error(GuideAction action) { return action == GuideAction::GrantAccess; }

}  // namespace ui::views
