// Termination signals while a window is open. Ctrl+C in the terminal, a
// plain kill or a closed terminal would otherwise end the process at once:
// a running clean would stop without its result and a temporary test home
// would stay behind. Instead each signal becomes the terminate request that
// a quit is, so the quit guard stops a clean first and the window closes the
// ordinary way.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

namespace platform {

class TerminationSignals {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in
    // every thread it starts afterwards; start it before any other) and
    // receives them on a thread of its own, calling `on_signal` there for
    // each one. When the watch cannot be set up, the signals keep their
    // usual effect.
    explicit TerminationSignals(std::function<void()> on_signal);
    // Stops the thread, takes any signal still pending and restores the
    // signal mask.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool watching() const { return thread_.joinable(); }

private:
    sigset_t old_mask_{};
    bool masked_ = false;
    int signal_fd_ = -1;
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace platform
