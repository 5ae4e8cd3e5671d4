#include "platform/termination_signals.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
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

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> on_signal) {
    const sigset_t set = termination_set();
    if (pthread_sigmask(SIG_BLOCK, &set, &old_mask_) != 0) return;
    masked_ = true;
    signal_fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signal_fd_ >= 0 && stop_fd_ >= 0) {
        try {
            thread_ = std::thread([sfd = signal_fd_, efd = stop_fd_, on_signal = std::move(on_signal)] {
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
                    if (::read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && on_signal) on_signal();
                }
            });
            return;
        } catch (const std::system_error&) {
        }
    }
    // No watch: the signals act as before.
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
    signal_fd_ = stop_fd_ = -1;
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    masked_ = false;
}

TerminationSignals::~TerminationSignals() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (signal_fd_ >= 0) {
        // A signal that came while the window was closing asked for what is
        // happening anyway; taking it here lets the way out (the removal of
        // a temporary home among it) finish.
        signalfd_siginfo info{};
        while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        ::close(signal_fd_);
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (masked_) pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace platform
