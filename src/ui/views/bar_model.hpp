// What the action bar holds in each phase: buttons at its left, one text,
// and a group of buttons at its right end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "ui/views/widget_types.hpp"

namespace ui::views {

// What pressing a bar button does.
enum class BarAction : std::uint8_t {
    StartScan,       // Msg::StartScan
    Stop,            // Msg::Stop
    PrepareClean,    // Msg::PrepareClean
    StartOver,       // Msg::StartOver
    StopLargeScan,   // Msg::StopLargeScan
    ShowLargeFiles,  // the large-file view, then Msg::StartLargeScan
};

struct BarButton {
    ActionKind kind = ActionKind::Secondary;
    std::string_view label;
    bool enabled = true;
    BarAction action = BarAction::StartScan;

    bool operator==(const BarButton&) const = default;
};

struct BarModel {
    std::vector<BarButton> leading;   // left to right, before the text
    std::string text;                 // empty: none
    bool text_is_hint = true;         // weak text; otherwise the default text colour
    std::vector<BarButton> trailing;  // at the right end, rightmost first

    bool operator==(const BarModel&) const = default;
};

// The Fatal phase has no bar: its model is empty. `found_bytes` is the
// review statistics' total (absent outside Review).
BarModel action_bar_model(const app::AppState& state, std::optional<std::uint64_t> found_bytes);

}  // namespace ui::views
