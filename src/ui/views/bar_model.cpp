/*
 * Builds the action bar's model from the app state: each phase branch fills the leading buttons,
 * the text and the trailing buttons, and any phase matched by no branch, such as Fatal, returns
 * the default empty model.
 */
#include "ui/views/bar_model.hpp"

#include "engine/format.hpp"

namespace ui::views {

BarModel action_bar_model(const app::AppState& state, std::optional<std::uint64_t> found_bytes) {
    using app::Phase;
    const auto& phase = state.phase;
    BarModel m;
    if (phase.is<Phase::Idle>()) {
        m.text = "지우기 전에는 항상 무엇을 지울지 보여 드리고 한 번 더 묻습니다.";
    } else if (const auto* s = phase.as<Phase::Scanning>()) {
        // The button turns disabled once a stop is requested, and the caller acts only on enabled
        // buttons, so a second press sends no second Msg::Stop.
        m.leading.push_back({ActionKind::Secondary, "그만두기", !s->stop_requested, BarAction::Stop});
        m.text = "읽기만 합니다. 이 단계에서는 아무것도 지우지 않습니다.";
    } else if (const auto* r = phase.as<Phase::Review>()) {
        // A missing total is shown as zero bytes rather than failing.
        m.text = "찾음 " + engine::format::bytes(found_bytes.value_or(0)) + " · 선택 " +
                 engine::format::bytes(r->selected_bytes) + "(예상)";
        // Only the review's figures use the default text colour; every other phase keeps the hint
        // colour.
        m.text_is_hint = false;
        // The button stays shown but disabled while nothing is selected.
        m.trailing.push_back({ActionKind::Primary, "비우기…", !r->selection.empty(), BarAction::PrepareClean});
        m.trailing.push_back({ActionKind::Secondary, "다시 살펴보기", true, BarAction::StartScan});
        // Exactly one of the two large-file buttons appears: stopping while a large scan runs,
        // starting one otherwise.
        if (state.large.is_running()) {
            m.trailing.push_back({ActionKind::Secondary, "찾기 멈추기", true, BarAction::StopLargeScan});
        } else {
            m.trailing.push_back({ActionKind::Secondary, "큰 파일 찾아보기", true, BarAction::ShowLargeFiles});
        }
    } else if (phase.is<Phase::Confirming>()) {
        m.text = "확인을 기다리고 있습니다. 위에서 고르십시오.";
    } else if (const auto* c = phase.as<Phase::Cleaning>()) {
        m.leading.push_back({ActionKind::Secondary, "멈추기", !c->stop_requested, BarAction::Stop});
        // In a dry run the text stays empty, so the bar shows only the stop button.
        if (!state.dry_run) m.text = "이미 지운 것은 돌아오지 않습니다";
    } else if (phase.is<Phase::Done>() || phase.is<Phase::Aborted>()) {
        m.text = "끝났습니다. 창을 닫아도 됩니다.";
        m.trailing.push_back({ActionKind::Primary, "다시 살펴보기", true, BarAction::StartScan});
        m.trailing.push_back({ActionKind::Secondary, "처음으로", true, BarAction::StartOver});
    }
    return m;
}

}  // namespace ui::views
