#include "platform/termination_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

namespace {

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// The one watch thread of the process and the innermost watch it serves.
struct Watcher {
    std::mutex mu;
    TerminationSignals* top = nullptr;  // guarded by mu
    bool pending = false;               // guarded by mu
    sigset_t old_mask{};
    int signal_fd = -1;
    int stop_fd = -1;
    std::thread thread;
};

Watcher& watcher() {
    static Watcher w;
    return w;
}

}  // namespace

// Reaches the private callback for the watch thread.
struct TerminationSignalsAccess {
    static void deliver(TerminationSignals& s, int signo) {
        s.received_.store(signo);
        if (s.leaves_pending_) watcher().pending = true;
        if (s.on_signal_) s.on_signal_();
    }
};

TerminationSignals::TerminationSignals(std::function<void()> on_signal, bool leaves_pending)
    : on_signal_(std::move(on_signal)), leaves_pending_(leaves_pending) {
    Watcher& w = watcher();
    {
        std::lock_guard lock(w.mu);
        if (w.top != nullptr) {
            below_ = w.top;
            w.top = this;
            watching_ = true;
            pending_ = std::exchange(w.pending, false);
            return;
        }
    }
    const sigset_t set = termination_set();
    if (pthread_sigmask(SIG_BLOCK, &set, &w.old_mask) != 0) return;
    w.signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    w.stop_fd = ::eventfd(0, EFD_CLOEXEC);
    if (w.signal_fd >= 0 && w.stop_fd >= 0) {
        try {
            w.thread = std::thread([&w, sfd = w.signal_fd, efd = w.stop_fd] {
                (void)pthread_setname_np(pthread_self(), "vorlix-signals");
                for (;;) {
                    pollfd fds[2] = {{sfd, POLLIN, 0}, {efd, POLLIN, 0}};
                    if (::poll(fds, 2, -1) < 0) {
                        if (errno == EINTR) continue;
                        return;
                    }
                    if ((fds[1].revents & POLLIN) != 0) return;
                    if ((fds[0].revents & POLLIN) == 0) continue;
                    signalfd_siginfo info{};
                    if (::read(sfd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
                    std::lock_guard lock(w.mu);
                    if (w.top != nullptr) TerminationSignalsAccess::deliver(*w.top, static_cast<int>(info.ssi_signo));
                }
            });
            std::lock_guard lock(w.mu);
            w.top = this;
            w.pending = false;
            first_ = true;
            watching_ = true;
            return;
        } catch (const std::system_error&) {
        }
    }
    // No watch: the signals act as before.
    if (w.signal_fd >= 0) ::close(w.signal_fd);
    if (w.stop_fd >= 0) ::close(w.stop_fd);
    w.signal_fd = w.stop_fd = -1;
    pthread_sigmask(SIG_SETMASK, &w.old_mask, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!watching_) return;
    Watcher& w = watcher();
    if (!first_) {
        std::lock_guard lock(w.mu);
        // Watches end in the reverse order of their making.
        if (w.top == this) w.top = below_;
        return;
    }
    {
        std::lock_guard lock(w.mu);
        w.top = nullptr;
        w.pending = false;
    }
    const std::uint64_t one = 1;
    while (::write(w.stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    w.thread.join();
    // A signal that came while the way out was under way asked for what is
    // happening anyway; taking it here lets the way out (the removal of a
    // temporary home among it) finish.
    signalfd_siginfo info{};
    while (::read(w.signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    ::close(w.signal_fd);
    ::close(w.stop_fd);
    w.signal_fd = w.stop_fd = -1;
    pthread_sigmask(SIG_SETMASK, &w.old_mask, nullptr);
}

}  // namespace platform
