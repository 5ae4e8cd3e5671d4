// What the permission guide shows, computed from the window's state alone:
// the explanation, the launch's warnings and steps, the status line and the
// buttons with the messages they send. The drawing only lays this out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "ui/views/tone.hpp"

namespace ui::views {

inline constexpr std::string_view GUIDE_TITLE = "전체 디스크 접근 권한 주기";

// What a press on one of the guide's buttons stands for.
enum class GuideAction : std::uint8_t { RevealApp, Rescan, Relaunch, GrantAccess, CheckAccess, Close };

// One piece of the scrolling body, top to bottom.
struct GuideBlock {
    enum class Kind : std::uint8_t { Text, Space, Button };
    Kind kind = Kind::Text;
    std::string_view text;  // Text and Button
    float size = 14.0f;     // Text: points; Space: height
    Tone tone = Tone::Text;
    GuideAction action = GuideAction::RevealApp;  // Button

    bool operator==(const GuideBlock&) const = default;
};

struct GuideStatus {
    std::string_view text;
    Tone tone = Tone::Text;

    bool operator==(const GuideStatus&) const = default;
};

// How a button of the action row looks.
enum class GuideButtonKind : std::uint8_t { Primary, Secondary, Plain };

struct GuideButton {
    std::string_view label;
    GuideButtonKind kind = GuideButtonKind::Plain;
    GuideAction action = GuideAction::Close;
    bool in_child = false;  // "닫기" sits in its own child area after the others

    bool operator==(const GuideButton&) const = default;
};

struct GuideModel {
    std::vector<GuideBlock> body;
    GuideStatus status;
    std::optional<std::string> error;  // the last failed service call, in the danger colour
    std::vector<GuideButton> buttons;  // the action row, left to right
};

GuideModel guide_model(const app::AppState& state, const std::optional<std::string>& action_error);

// The messages a press sends, in order.
std::vector<app::Msg> guide_messages(GuideAction action);
// Whether a press first clears the view's action error: a new request must
// not be shown beside the failure of the old one.
bool guide_action_clears_error(GuideAction action);

}  // namespace ui::views
