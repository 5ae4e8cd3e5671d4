// The waker's thread: it alone posts GLFW's empty event.
#include "ui/toolkit/loop/waker.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <pthread.h>

namespace ui::toolkit::loop {

// The thread starts in the initialiser, which is why thread_ is declared last: the mutex,
// condition and flags already exist when loop() reads them.
Waker::Waker() : thread_([this] { loop(); }) {}

Waker::~Waker() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
}

void Waker::wake() {
    {
        std::lock_guard lock(mu_);
        pending_ = true;
    }
    cv_.notify_one();
}

void Waker::loop() {
    (void)pthread_setname_np(pthread_self(), "vorlix-wake");
    std::unique_lock lock(mu_);
    for (;;) {
        // pending_ is only a flag, so several wake() calls made before this thread runs lead to
        // one empty event.
        cv_.wait(lock, [this] { return pending_ || stop_; });
        if (stop_) return;
        pending_ = false;
        // Unlocked while posting, so wake() never waits on the window system.
        lock.unlock();
        glfwPostEmptyEvent();
        lock.lock();
    }
}

}  // namespace ui::toolkit::loop
