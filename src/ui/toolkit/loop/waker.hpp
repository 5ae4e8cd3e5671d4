// The thread that wakes the window's event wait for repaint requests.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ui::toolkit::loop {

// Wakes the event wait for repaint requests from any thread. Requests only
// set a flag; this thread alone posts the empty event, so that a worker
// never calls into the window system: after the display is lost a worker
// blocked there could not finish the entry it is on.
class Waker {
public:
    // Throws std::system_error when the thread cannot be started.
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // From any thread.
    void wake();

private:
    void loop();

    std::mutex mu_;
    std::condition_variable cv_;
    bool pending_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace ui::toolkit::loop
