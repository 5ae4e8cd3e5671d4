// How the window self-test driver works the window: it reads the state and
// sends messages that are dispatched at once, exactly like the window's own.
#pragma once

#include "app/state.hpp"
#include "ui/toolkit/context.hpp"

namespace ui {

class Host {
public:
    virtual ~Host() = default;
    // The current state, for inspection.
    virtual const app::AppState& state() const = 0;
    // Dispatches the message now: no channel and no filter (Msg::Arm too).
    virtual void send(toolkit::Context& ctx, app::Msg msg) = 0;
};

}  // namespace ui
