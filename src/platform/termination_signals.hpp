// Termination signals while a window is open or a temporary test home
// exists. Ctrl+C in the terminal, a plain kill or a closed terminal would
// otherwise end the process at once: a running clean would stop without its
// result and a temporary test home would stay behind, half made or whole.
// Instead each signal reaches a callback on a thread of its own: while the
// window is open it becomes the terminate request that a quit is, so the
// quit guard stops a clean first and the window closes the ordinary way.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>

namespace platform {

class TerminationSignals {
public:
    // Takes SIGINT, SIGTERM and SIGHUP: the first watch blocks them in the
    // calling thread (and so in every thread it starts afterwards; start it
    // before any other) and receives them on a thread of its own. While a
    // watch made later lives, the signals go to it instead, and back to the
    // earlier one when it goes. `on_signal` is called on that thread for each
    // signal, and must only note it and return. When the watch cannot be set
    // up, the signals keep their usual effect.
    //
    // A watch that `leaves_pending` notes signals for a watch made later:
    // that one's pending() tells whether any came before it.
    explicit TerminationSignals(std::function<void()> on_signal, bool leaves_pending = false);
    // The first watch stops its thread, takes any signal still pending and
    // restores the signal mask.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool watching() const { return watching_; }
    // Whether an earlier watch that leaves signals pending received one
    // before this watch was made (taken once: true at most once).
    bool pending() const { return pending_; }
    // The number of the last signal this watch received; 0 before any.
    // Any thread.
    int received_signal() const { return received_.load(); }

private:
    friend struct TerminationSignalsAccess;
    std::function<void()> on_signal_;
    bool leaves_pending_ = false;
    bool watching_ = false;
    bool first_ = false;
    bool pending_ = false;
    std::atomic<int> received_{0};
    TerminationSignals* below_ = nullptr;
};

}  // namespace platform
