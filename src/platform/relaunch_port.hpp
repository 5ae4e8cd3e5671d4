// The application object as the services need it for a relaunch: whether
// the caller is on the main thread, and asking the application to
// terminate on its next turn, after the current frame. A port; on Linux the
// window runner stands in for the application and registers how it takes
// such a request (it then asks the quit guard like any other quit).
#pragma once

#include <functional>
#include <string_view>

namespace platform {

// There is no application object to ask (to quit, or to attach the quit guard to).
inline constexpr std::string_view NO_APPLICATION = "NSApplication 이 없습니다";

class Application {
public:
    virtual ~Application() = default;
    virtual bool on_main_thread() const = 0;
    // False when there is no application object to ask.
    virtual bool request_terminate() = 0;
};

// The window runner's registration: `request` must only note the request
// and return; the runner acts on it after the current frame. Any thread.
void set_terminate_requester(std::function<void()> request);
void clear_terminate_requester();

// The application that the registration above stands for.
class RunnerApplication final : public Application {
public:
    bool on_main_thread() const override;
    bool request_terminate() override;
};

}  // namespace platform
