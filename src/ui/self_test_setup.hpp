// The window self test as the application object sees it: the driver it
// steps once a frame, and how a configured self test makes that driver and
// reports that it may not run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ports/backend.hpp"
#include "ui/host.hpp"
#include "ui/run_outcome.hpp"
#include "ui/toolkit/context.hpp"

namespace ui {

// The window self test as the application drives it: one step a frame.
class SelfTestDriver {
public:
    virtual ~SelfTestDriver() = default;
    virtual std::optional<RunOutcome> step(toolkit::Context& ctx, const ports::Backend& backend, Host& host) = 0;
};

// A configured self test: how to make its driver, and how to report that
// it may not run on this window.
struct SelfTestSetup {
    std::move_only_function<std::unique_ptr<SelfTestDriver>()> create_driver;
    std::move_only_function<std::string()> report_guard_failure;
    // For an ending without the window (ui::sudden_end): records the failure
    // with the message as the result and returns the outcome text. Any thread.
    std::function<std::string(std::string_view message)> report_sudden_end;
};

inline constexpr std::string_view SELF_TEST_HOME_ONLY = "자체 검사는 시험용 홈에서만 실행됩니다";

}  // namespace ui
