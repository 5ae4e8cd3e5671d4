// The quit guard: installation once per process, the hook swap and clear,
// the replies, and its two locks under several threads.
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/quit_guard.hpp"

namespace {

using platform::QuitGuard;
using platform::TerminateReply;

// A scripted application delegate that records what the guard did to it.
struct FakeRuntime final : platform::DelegateRuntime {
    // These fields script the answers to each DelegateRuntime query; their defaults describe a
    // successful install: main thread, an application, the runner's delegate class, and no
    // implementation of its own.
    bool main_thread = true;
    bool application = true;
    std::optional<std::string> class_name = std::string(platform::RUNNER_DELEGATE_CLASS);
    bool own = false;
    bool keep_ok = true;
    bool responds = true;
    TerminateReply own_reply = TerminateReply::Now;
    std::function<void()> on_application;  // runs inside the install lock

    // The counters record how often the guard queried the application, kept or replaced the
    // delegate's implementation, and forwarded a quit. asked is mutable because has_application is
    // const.
    mutable int asked = 0;
    int kept = 0;
    int replaced = 0;
    int forwarded = 0;

    bool on_main_thread() const override { return main_thread; }
    // Each query first runs on_application, which lets a test block the installer at this point or
    // signal that it got there.
    bool has_application() const override {
        ++asked;
        if (on_application) on_application();
        return application;
    }
    std::optional<std::string> delegate_class_name() const override { return class_name; }
    bool has_own_implementation() const override { return own; }
    bool keep_own_implementation() override {
        ++kept;
        return keep_ok;
    }
    // The flag is ignored; tests check only how many replacements happened.
    void replace_implementation(bool) override { ++replaced; }
    bool delegate_responds() const override { return responds; }
    TerminateReply forward_to_own() override {
        ++forwarded;
        return own_reply;
    }
};

// A hook with a token whose lifetime tells whether the guard still holds it.
struct Hook {
    // make moves token into the hook, so alive expires exactly when the guard destroys the last
    // copy of that hook. Call make only once per Hook, because the token is empty afterwards.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::weak_ptr<int> alive = token;

    // The returned hook yields answer while the token is held. A hook returning true makes
    // should_terminate answer Cancel.
    ports::QuitHook make(bool answer) {
        return [t = std::move(token), answer] { return answer && t; };
    }
};

// Every refused install returns its error text, destroys the hook at once, and leaves the guard
// uninstalled with no hook, so a quit answers Now.
TEST(QuitGuard, FailedInstallationsChangeNothingAndReleaseTheHook) {
    struct Case {
        const char* name;
        std::function<void(FakeRuntime&)> setup;
        std::string text;
        int replaced;
    };
    // A class-name mismatch names both classes. A name that is not valid UTF-8 is shown with a
    // replacement character in place of the bad byte.
    const std::string expected(platform::RUNNER_DELEGATE_CLASS);
    const std::vector<Case> cases = {
        {"worker thread", [](FakeRuntime& r) { r.main_thread = false; }, "주 스레드에서 불러야 합니다", 0},
        {"no application", [](FakeRuntime& r) { r.application = false; }, "NSApplication 이 없습니다", 0},
        {"no delegate", [](FakeRuntime& r) { r.class_name.reset(); }, "NSApplication 에 delegate 가 없습니다", 0},
        {"other class", [](FakeRuntime& r) { r.class_name = "GLFWApplicationDelegate"; },
         "NSApplication 의 delegate 가 GLFWApplicationDelegate 입니다(" + expected + " 가 아님)", 0},
        {"class name not UTF-8", [](FakeRuntime& r) { r.class_name = std::string("Bad\xff") + "Name"; },
         "NSApplication 의 delegate 가 Bad\xEF\xBF\xBDName 입니다(" + expected + " 가 아님)", 0},
        {"own implementation cannot be kept",
         [](FakeRuntime& r) {
             r.own = true;
             r.keep_ok = false;
         },
         "이미 있던 applicationShouldTerminate: 를 옮겨 두지 못했습니다", 0},
        {"delegate does not answer", [](FakeRuntime& r) { r.responds = false; },
         "applicationShouldTerminate: 를 붙이지 못했습니다", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRuntime rt;
        c.setup(rt);
        QuitGuard guard(rt);
        Hook h;
        const auto r = guard.install(h.make(true));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
        EXPECT_TRUE(h.alive.expired()) << "the refused hook is released at once";
        EXPECT_EQ(rt.replaced, c.replaced);
        EXPECT_FALSE(guard.installed());
        EXPECT_EQ(guard.should_terminate(true), TerminateReply::Now) << "no hook was stored";
    }
}

// A refused install leaves nothing that blocks a retry. asked reaches 2, one query per attempt,
// and the stored hook returns true, so a quit is cancelled.
TEST(QuitGuard, AFailedInstallationIsTriedAgainLater) {
    FakeRuntime rt;
    rt.application = false;
    QuitGuard guard(rt);
    EXPECT_FALSE(guard.install([] { return true; }));
    rt.application = true;
    EXPECT_TRUE(guard.install([] { return true; }));
    EXPECT_EQ(rt.asked, 2);
    EXPECT_TRUE(guard.installed());
    EXPECT_EQ(guard.should_terminate(true), TerminateReply::Cancel);
}

// With an own implementation present, the first install keeps it once and replaces once. A later
// install only exchanges the stored hook: the runtime is not queried again and the old hook is
// destroyed immediately.
TEST(QuitGuard, ASecondInstallOnlySwapsTheHook) {
    FakeRuntime rt;
    rt.own = true;
    QuitGuard guard(rt);
    Hook first, second;
    ASSERT_TRUE(guard.install(first.make(true)));
    EXPECT_EQ(rt.kept, 1);
    EXPECT_EQ(rt.replaced, 1);
    EXPECT_FALSE(first.alive.expired());
    EXPECT_EQ(guard.should_terminate(true), TerminateReply::Cancel);

    ASSERT_TRUE(guard.install(second.make(false)));
    EXPECT_EQ(rt.asked, 1) << "the delegate is not touched again";
    EXPECT_EQ(rt.kept, 1);
    EXPECT_EQ(rt.replaced, 1);
    EXPECT_TRUE(first.alive.expired()) << "the earlier hook is released";
    EXPECT_FALSE(second.alive.expired());
    EXPECT_EQ(guard.should_terminate(true), TerminateReply::Now) << "the new hook answers";

    // Even off the main thread nothing is swapped.
    rt.main_thread = false;
    // The main-thread check still applies to a swap, and a refused swap leaves the current hook
    // alive.
    EXPECT_FALSE(guard.install([] { return true; }));
    EXPECT_FALSE(second.alive.expired());
}

// A hook returning true cancels and never forwards. When the hook allows, or has been cleared, a
// kept own implementation is asked and its reply passed through; otherwise the answer is Now.
// Without a delegate the answer is Now, with no forwarding even when an own implementation exists.
TEST(QuitGuard, Replies) {
    struct Case {
        const char* name;
        bool own;
        std::optional<bool> hook;  // absent: no hook stored (cleared)
        bool has_delegate;
        TerminateReply reply;
        int forwarded;
    };
    // own_reply is set to this value in every case, so a case expecting later shows that the own
    // implementation's answer was passed through unchanged.
    const auto later = static_cast<TerminateReply>(2);
    const std::vector<Case> cases = {
        {"hook refuses, own never asked", true, true, true, TerminateReply::Cancel, 0},
        {"hook refuses without own", false, true, true, TerminateReply::Cancel, 0},
        {"hook allows, own answers unchanged", true, false, true, later, 1},
        {"hook allows without own", false, false, true, TerminateReply::Now, 0},
        {"cleared, own answers", true, std::nullopt, true, later, 1},
        {"cleared without own", false, std::nullopt, true, TerminateReply::Now, 0},
        {"no delegate", true, false, false, TerminateReply::Now, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRuntime rt;
        rt.own = c.own;
        rt.own_reply = later;
        QuitGuard guard(rt);
        // Every case installs a hook. Cleared cases get a hook that would refuse (value_or(true)),
        // so any Now or forwarded reply proves clear_hook really removed it.
        ASSERT_TRUE(guard.install([answer = c.hook.value_or(true)] { return answer; }));
        if (!c.hook) guard.clear_hook();
        EXPECT_EQ(guard.should_terminate(c.has_delegate), c.reply);
        EXPECT_EQ(rt.forwarded, c.forwarded);
    }
}

// The installer is parked inside has_application while holding the install lock. A quit and a
// clear from another thread must still finish: they see no hook yet and answer Now. The
// installer's hook is stored only after the clear, so it survives.
TEST(QuitGuard, QuitsAndClearsNeverWaitForTheInstallLock) {
    FakeRuntime rt;
    std::latch inside(1), release(1);
    rt.on_application = [&] {
        inside.count_down();
        release.wait();
    };
    QuitGuard guard(rt);
    std::expected<void, std::string> installed;
    std::thread installer([&] { installed = guard.install([] { return true; }); });
    inside.wait();  // the installer now holds the install lock

    auto other = std::async(std::launch::async, [&] {
        const auto reply = guard.should_terminate(true);
        guard.clear_hook();
        return reply;
    });
    // The wait is bounded, so a deadlock fails the test instead of hanging it. release is counted
    // down only afterwards, and the installer is joined before any check.
    const bool finished = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.count_down();
    installer.join();
    EXPECT_TRUE(finished) << "should_terminate or clear_hook took the install lock";
    EXPECT_EQ(other.get(), TerminateReply::Now);
    ASSERT_TRUE(installed);
    EXPECT_EQ(guard.should_terminate(true), TerminateReply::Cancel) << "the installer's hook is stored after";
}

// Another thread swaps or clears the hook while it runs: it waits for the
// hook to return, and the hook is never released under its own feet.
TEST(QuitGuard, ARunningHookOutlivesASwapOrClearFromAnotherThread) {
    // Both modes run the same script. The hook announces itself on running and waits on release;
    // starting shows that the changer thread has begun before the hook is let go.
    for (const bool swap : {true, false}) {
        SCOPED_TRACE(swap ? "swap" : "clear");
        FakeRuntime rt;
        QuitGuard guard(rt);
        std::latch running(1), release(1), starting(1);
        std::atomic<bool> changed = false;
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> alive = token;
        bool alive_at_end = false;
        bool unchanged_at_end = false;
        ASSERT_TRUE(guard.install([&, t = std::move(token)] {
            running.count_down();
            release.wait();
            // These are recorded inside the hook just before it returns: the captured token is
            // still held and not expired, and the changer has not yet finished its swap or clear.
            alive_at_end = t && !alive.expired();
            unchanged_at_end = !changed.load();
            return true;
        }));

        std::thread quitter([&] { EXPECT_EQ(guard.should_terminate(true), TerminateReply::Cancel); });
        running.wait();
        std::thread changer([&] {
            starting.count_down();
            if (swap) {
                EXPECT_TRUE(guard.install([] { return false; }));
            } else {
                guard.clear_hook();
            }
            changed = true;
        });
        starting.wait();
        // Gives a faulty guard the chance to swap early; a sound one waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.count_down();
        quitter.join();
        changer.join();

        EXPECT_TRUE(alive_at_end);
        EXPECT_TRUE(unchanged_at_end) << "the hook lock was not held while the hook ran";
        // Once both threads are joined, the original hook is gone. The swapped-in hook returns
        // false, or no hook remains, so the next quit answers Now.
        EXPECT_TRUE(alive.expired()) << "the replaced hook is released afterwards";
        EXPECT_EQ(guard.should_terminate(true), TerminateReply::Now);
    }
}

// The window runner as the delegate: installing succeeds on the main
// thread, so the window shows its guard-installed wording.
TEST(QuitGuard, TheProcessGuardOverTheWindowRunner) {
    // The hook reads busy by reference, so the process guard's reply follows busy without a
    // reinstall: true cancels and false answers Now.
    Hook h;
    bool busy = true;
    auto hook = [t = std::move(h.token), &busy] { return t && busy; };
    ASSERT_TRUE(platform::install_quit_guard(std::move(hook)));
    EXPECT_EQ(platform::should_terminate(), TerminateReply::Cancel);
    busy = false;
    EXPECT_EQ(platform::should_terminate(), TerminateReply::Now);

    std::expected<void, std::string> off_main;
    // An install from a worker thread is refused with the main-thread error, and the hook
    // installed earlier stays in place.
    std::thread([&] { off_main = platform::install_quit_guard([] { return true; }); }).join();
    ASSERT_FALSE(off_main);
    EXPECT_EQ(off_main.error(), "주 스레드에서 불러야 합니다");

    busy = true;
    // A clear from another thread is accepted. It destroys the hook at once, so quits answer Now
    // even though busy is true again.
    std::thread([] { platform::clear_quit_hook(); }).join();
    EXPECT_TRUE(h.alive.expired());
    EXPECT_EQ(platform::should_terminate(), TerminateReply::Now);
}

}  // namespace
