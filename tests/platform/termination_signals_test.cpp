// Termination signals become calls on the watcher's thread while it lives;
// afterwards the signal mask is as before.
#include "platform/termination_signals.hpp"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

bool blocked(int sig) {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

TEST(TerminationSignals, EachSignalIsACallAndTheMaskIsRestored) {
    ASSERT_FALSE(blocked(SIGTERM));
    std::atomic<int> calls{0};
    {
        const platform::TerminationSignals signals([&calls] { calls.fetch_add(1); });
        ASSERT_TRUE(signals.watching());
        EXPECT_TRUE(blocked(SIGINT));
        EXPECT_TRUE(blocked(SIGTERM));
        EXPECT_TRUE(blocked(SIGHUP));
        int want = 0;
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            ++want;
            ::kill(::getpid(), sig);
            for (int i = 0; i < 500 && calls.load() < want; ++i) std::this_thread::sleep_for(10ms);
            EXPECT_EQ(calls.load(), want) << sig;
        }
    }
    EXPECT_FALSE(blocked(SIGINT));
    EXPECT_FALSE(blocked(SIGTERM));
    EXPECT_FALSE(blocked(SIGHUP));
}

TEST(TerminationSignals, ASignalLeftPendingAtTheEndIsTakenNotDelivered) {
    {
        // The callback blocks the watcher until the second signal is queued,
        // so that one is still pending when the watcher goes.
        std::atomic<bool> release{false};
        std::atomic<int> calls{0};
        const platform::TerminationSignals signals([&] {
            calls.fetch_add(1);
            while (!release.load()) std::this_thread::sleep_for(1ms);
        });
        ::kill(::getpid(), SIGTERM);
        for (int i = 0; i < 500 && calls.load() < 1; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(calls.load(), 1);
        // The same signal once more: the watcher may or may not see it before
        // it stops; either way it must not end this process.
        ::kill(::getpid(), SIGTERM);
        release.store(true);
    }
    SUCCEED() << "still running";
}

bool wait_for(const std::atomic<int>& n, int want) {
    for (int i = 0; i < 500 && n.load() < want; ++i) std::this_thread::sleep_for(10ms);
    return n.load() >= want;
}

TEST(TerminationSignals, AWatchMadeLaterTakesTheSignalsUntilItGoes) {
    std::atomic<int> outer{0};
    std::atomic<int> inner{0};
    {
        const platform::TerminationSignals first([&outer] { outer.fetch_add(1); });
        ASSERT_TRUE(first.watching());
        {
            const platform::TerminationSignals second([&inner] { inner.fetch_add(1); });
            EXPECT_TRUE(second.watching());
            EXPECT_FALSE(second.pending());
            ::kill(::getpid(), SIGTERM);
            EXPECT_TRUE(wait_for(inner, 1));
            EXPECT_EQ(outer.load(), 0);
        }
        // Still taken over after the later watch went, by the first again.
        EXPECT_TRUE(blocked(SIGTERM));
        ::kill(::getpid(), SIGINT);
        EXPECT_TRUE(wait_for(outer, 1));
        EXPECT_EQ(inner.load(), 1);
    }
    EXPECT_FALSE(blocked(SIGTERM));
}

TEST(TerminationSignals, ASignalLeftPendingIsToldToTheNextWatchOnce) {
    std::atomic<int> outer{0};
    const platform::TerminationSignals first([&outer] { outer.fetch_add(1); }, /*leaves_pending=*/true);
    {
        // Nothing came yet.
        const platform::TerminationSignals quiet([] {});
        EXPECT_FALSE(quiet.pending());
    }
    ::kill(::getpid(), SIGHUP);
    ASSERT_TRUE(wait_for(outer, 1));
    {
        const platform::TerminationSignals second([] {});
        EXPECT_TRUE(second.pending());
    }
    {
        const platform::TerminationSignals third([] {});
        EXPECT_FALSE(third.pending());
    }
}

}  // namespace
