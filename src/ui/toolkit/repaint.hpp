// Repaint requests from any thread. A handle is a shared reference to one
// window's request record; the runner attaches a waker (which wakes its
// event wait) while the window exists and detaches it when the window is
// gone, after which requests are silent no-ops, so a worker or the quit hook
// that outlives the window never touches a destroyed window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ui::toolkit {

class RepaintHandle {
public:
    using Clock = std::chrono::steady_clock;

    RepaintHandle();

    // A repaint as soon as possible.
    void request() const;
    // A repaint after `seconds` (a repaint already due sooner stays sooner).
    void request_after(double seconds) const;

    // Runner side. The waker is called (under the handle's lock) after a request
    // from any thread; it must be safe to call from any thread.
    void attach(std::function<void()> waker) const;
    void detach() const;
    bool attached() const;
    // Forgets the requested repaint time when it is not later than `now`
    // (a frame drawn at `now` satisfies it).
    void satisfy(Clock::time_point now) const;
    // The earliest requested repaint time without forgetting it.
    std::optional<Clock::time_point> due() const;

    // A quit asked for from outside the window (a relaunch's terminate
    // request); the runner asks whether it may quit after the next frame.
    void request_quit() const;
    bool take_quit_request() const;

private:
    struct Shared {
        std::mutex mutex;
        std::optional<Clock::time_point> due;
        std::function<void()> waker;
        bool attached = false;
        bool quit = false;
    };
    void request_at(Clock::time_point when) const;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ui::toolkit
