// The window's state machine: one message in, the state changed in place,
// the effects to perform out. No input or output of its own; it only calls
// the pure planner, the report's default selection and the catalog.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/state.hpp"

namespace app {

// The status-line texts.
inline constexpr std::string_view NOTICE_SCAN_STOP = "멈추는 중입니다. 지금까지 살핀 것을 보여 드립니다";
inline constexpr std::string_view NOTICE_CLEAN_STOP =
    "멈추는 중입니다. 지금 처리하는 곳까지 마치면 결과를 보여 드립니다";
inline constexpr std::string_view NOTICE_CLOSE_WITH_GUARD =
    "멈추는 중입니다. 결과를 보여 드린 뒤 닫거나 종료할 수 있습니다";
inline constexpr std::string_view NOTICE_CLOSE_WITHOUT_GUARD =
    "멈추는 중입니다. 결과를 보여 드린 뒤 닫을 수 있습니다. 앱을 종료(Cmd+Q)하면 결과 없이 끝납니다";
inline constexpr std::string_view NOTICE_EMPTY_SELECTION = "고른 항목이 없습니다";
inline constexpr std::string_view NOTICE_PLAN_FAILED =
    "지울 수 없는 항목이 섞여 있어 계획을 만들지 못했습니다. 다시 살펴보십시오";
inline constexpr std::string_view NOTICE_SCAN_CANCELLED = "일부만 살폈습니다";
inline constexpr std::string_view NOTICE_LARGE_FAILED = "큰 파일 찾기가 비정상 종료되었습니다";
inline constexpr std::string_view NOTICE_SCAN_FAILED = "살펴보기가 비정상 종료되었습니다";

// The close-request text for whether the quit guard is installed.
std::string_view close_notice(bool quit_guard);

// Changes the state for one message and returns the effects, in order.
// Nothing happens in the Fatal phase.
std::vector<Effect> update(AppState& state, Msg msg);

// The accepted scan report: enters Review with the default selection.
void on_scan_done(AppState& state, engine::ScanReport report);

// Adds the ids to the selection or removes them from it; only ids that name
// a selectable item of the report count. Recomputes the selected bytes when
// anything changed, and returns whether it did.
bool set_selected(Phase::Review& review, const std::vector<engine::ItemId>& ids, bool selected);

void on_scan_progress(Phase::Scanning& scanning, const engine::ScanEvent& event);
void on_clean_progress(Phase::Cleaning& cleaning, const engine::CleanEvent& event);

// Every item of the category, in report order, whatever its state.
std::vector<engine::ItemId> category_item_ids(const engine::ScanReport& report, engine::CategoryId category);

// [RevealInFinder(path)].
std::vector<Effect> reveal_effects(std::string_view path);

// The sum, saturating, of alloc minus stuck bytes (0 when stuck is larger)
// over the ids that name an item of the report.
std::uint64_t selected_bytes(const engine::ScanReport& report, const engine::ItemIdSet& selection);

}  // namespace app
