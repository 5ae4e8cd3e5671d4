// The permission guide drawn inside its modal's content: each button sends
// its message, and the buttons follow the access state.
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scan.hpp"
#include "ports/launch.hpp"
#include "ui/views/guide/guide.hpp"
#include "ui/views/review/screen.hpp"

namespace {

using reviewtest::only;
using reviewtest::Role;
using reviewtest::Screen;
using reviewtest::with_roots;

// Draws the permission guide on its own through reviewtest::Screen, with a bundled launch and
// access missing. It clicks each button and checks the single message that button sends. It then
// grants access and checks that the rescan button sends CloseGuide followed by StartScan.
TEST(PermissionGuide, ButtonsSendTheirMessagesInOrder) {
    Screen s(with_roots(apptest::small_report()));
    // Passed to every frame and click, so each click sees the guide as the current state draws it.
    auto guide = [&](const ui::views::ViewStyle& style, const ui::views::ReviewStats&) {
        ui::views::permission_guide(style, 500, 290, s.state(), s.view(), s.out());
    };
    s.state().launch = ports::LaunchInfo{"/Applications/Vorlix.app", ports::LaunchKind::bundle(ports::Signing::Team)};
    s.state().guide = app::PermissionGuide::Open;
    s.state().fda = engine::FdaStatus::Missing;
    // Set before the grant click so the test can see that click clear it.
    s.view().action_error = "열지 못했습니다: %s ##";
    s.frames(guide);

    const auto grant = s.click(s.node(Role::Button, "시스템 설정 열기"), guide);
    EXPECT_NE(only<app::Msg::GrantAccess>(grant), nullptr);
    EXPECT_FALSE(s.view().action_error.has_value()) << "the old failure is gone with the new request";

    const auto reveal = s.click(s.node(Role::Button, "Finder에서 Vorlix 보기"), guide);
    EXPECT_NE(only<app::Msg::RevealApp>(reveal), nullptr);
    const auto check = s.click(s.node(Role::Button, "권한 다시 확인"), guide);
    EXPECT_NE(only<app::Msg::CheckAccess>(check), nullptr);
    const auto close = s.click(s.node(Role::Button, "닫기"), guide);
    EXPECT_NE(only<app::Msg::CloseGuide>(close), nullptr);

    // Access arrived while the review on screen was made without it.
    s.state().fda = engine::FdaStatus::Granted;
    s.frames(guide);
    // With access granted, the grant button is no longer drawn.
    EXPECT_FALSE(s.has(Role::Button, "시스템 설정 열기"));
    const auto rescan = s.click(s.node(Role::Button, "휴지통까지 다시 살펴보기"), guide);
    ASSERT_EQ(rescan.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<app::Msg::CloseGuide>(rescan[0].data));
    EXPECT_TRUE(std::holds_alternative<app::Msg::StartScan>(rescan[1].data));
}

}  // namespace
