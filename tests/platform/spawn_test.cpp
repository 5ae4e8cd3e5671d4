// Running tools: how a tool's end becomes a result, and the real spawner's
// promises (absolute path only, null streams, nothing inherited, EINTR).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/format.hpp"
#include "platform/spawn.hpp"
#include "support/fake_spawner.hpp"

namespace {

using ports::IoError;

// Each case hands one outcome to the fake spawner. A value is a raw wait status, so 1 << 8 is exit
// code 1 and 255 << 8 is exit code 255. A bare signal number, or one with the core bit 0x80, is an
// end by signal. An error holds the errno from starting or waiting and becomes IoError::os with
// the same code. Only status 0 is a success.
TEST(RunTool, EveryWayAToolEnds) {
    struct Case {
        const char* name;
        std::expected<int, int> outcome;
        std::optional<IoError> error;
    };
    const std::vector<Case> cases = {
        {"exit 0", 0, std::nullopt},
        {"exit 1", 1 << 8, IoError::other("gdbus 프로그램이 실패했습니다(종료 코드 1)")},
        {"exit 255", 255 << 8, IoError::other("gdbus 프로그램이 실패했습니다(종료 코드 255)")},
        {"killed", SIGKILL, IoError::other("gdbus 프로그램이 신호로 끝났습니다")},
        {"killed with a core", SIGSEGV | 0x80, IoError::other("gdbus 프로그램이 신호로 끝났습니다")},
        {"not started", std::unexpected(ENOENT), IoError::os(ENOENT)},
        {"not waited for", std::unexpected(ECHILD), IoError::os(ECHILD)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::FakeSpawner spawner({c.outcome});
        // Whatever the outcome, run_tool must reach the spawner exactly once and pass the path and
        // arguments through unchanged.
        const auto r = platform::run_tool(spawner, "/usr/bin/gdbus", {"call", "x"});
        ASSERT_EQ(spawner.calls.size(), 1u);
        EXPECT_EQ(spawner.calls[0].path, "/usr/bin/gdbus");
        EXPECT_EQ(spawner.calls[0].args, (std::vector<std::string>{"call", "x"}));
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r);
        }
    }
    // The os error's text comes from the same formatter the engine uses for that errno, so the two
    // read alike.
    EXPECT_EQ(IoError::os(ENOENT).text, engine::format::os_error_text(ENOENT));
}

// Runs a script through /bin/sh and returns the raw wait status. A failed start marks the test
// failed and yields -1.
int run_sh(const std::string& script) {
    platform::PosixSpawner spawner;
    const auto r = spawner.run("/bin/sh", {"-c", script});
    EXPECT_TRUE(r) << "errno " << (r ? 0 : r.error());
    return r ? *r : -1;
}

TEST(PosixSpawner, ExitCodesAndSignals) {
    platform::PosixSpawner spawner;
    EXPECT_EQ(spawner.run("/bin/true", {}), 0);
    const auto f = spawner.run("/bin/false", {});
    ASSERT_TRUE(f);
    EXPECT_EQ(platform::wait_status_text("false", *f), "false 프로그램이 실패했습니다(종료 코드 1)");
    // The shell kills itself with signal 9, so the status carries that signal rather than an exit
    // code.
    const int killed = run_sh("kill -9 $$");
    EXPECT_EQ(platform::wait_status_text("sh", killed), "sh 프로그램이 신호로 끝났습니다");
    // Shifting right by 8 takes the exit code out of the wait status: exit 7 is 7 << 8, which is
    // 1792, and 1792 >> 8 gives 7.
    EXPECT_EQ(run_sh("exit 7") >> 8, 7);
    // The arguments arrive as they are, one each, with no shell between.
    const auto args = spawner.run("/bin/sh", {"-c", "[ \"$0\" = 'a b' ] && [ \"$1\" = '$(x);*' ]", "a b", "$(x);*"});
    // The shell's own tests pass only if $0 is "a b" with its space intact and $1 still reads
    // "$(x);*" unexpanded, so status 0 shows each argument arrived whole.
    EXPECT_EQ(args, 0);
}

TEST(PosixSpawner, OnlyAnAbsolutePathIsRun) {
    platform::PosixSpawner spawner;
    // A missing absolute path fails to start with ENOENT, rather than giving a child that exits
    // nonzero.
    EXPECT_EQ(spawner.run("/nonexistent/tool", {}), std::unexpected(ENOENT));
    // No PATH search: a bare name is a file in the current directory.
    EXPECT_EQ(spawner.run("true", {}), std::unexpected(ENOENT));
}

TEST(PosixSpawner, TheToolGetsNullStreamsAndNothingElseOfOurs) {
    // The descriptor is opened without O_CLOEXEC, and since it is at least 3 it is none of the
    // standard streams. Its absence in the tool therefore comes from the spawner.
    const int fd = ::open("/dev/zero", O_RDONLY);  // inheritable on purpose
    ASSERT_GE(fd, 3);
    // SIGPIPE is ignored in this process, and the tool's ignored-signal mask must not carry that
    // over.
    const auto old = ::signal(SIGPIPE, SIG_IGN);
    // A window blocks the termination signals in this process; the tool
    // starts with none blocked.
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &before);
    // Exit codes 2 to 5 say which check failed: a standard stream not on /dev/null, the extra
    // descriptor visible in /proc, a bit set in SigIgn, or a bit set in SigBlk.
    const std::string script =
        "for n in 0 1 2; do [ \"$(readlink /proc/$$/fd/$n)\" = /dev/null ] || exit 2; done; "
        "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && exit 3; "
        "ign=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); "
        "[ $(( 0x$ign & 0x1000 )) -eq 0 ] || exit 4; "
        "blk=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status); "
        "[ $(( 0x$blk & 0x4000 )) -eq 0 ] || exit 5; exit 0";
    EXPECT_EQ(run_sh(script) >> 8, 0);
    // The mask, the SIGPIPE action and the descriptor are put back so that later tests start from
    // the process's usual state.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::signal(SIGPIPE, old);
    ::close(fd);
}

void on_usr1(int) {}

// A helper thread sends SIGUSR1 to this thread every 5 ms while a 0.3-second child runs, which is
// about 60 interruptions of the wait. The run must still report status 0.
TEST(PosixSpawner, WaitingSurvivesInterruptions) {
    struct sigaction sa {};
    sa.sa_handler = on_usr1;  // no SA_RESTART: waitpid sees EINTR
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    const pthread_t self = ::pthread_self();
    std::atomic<bool> done = false;
    std::thread poker([&] {
        while (!done) {
            ::pthread_kill(self, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    platform::PosixSpawner spawner;
    const auto r = spawner.run("/bin/sleep", {"0.3"});
    // The helper is stopped and joined before the old action returns, because a SIGUSR1 arriving
    // under the default action would end the test process.
    done = true;
    poker.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(r, 0);
}

}  // namespace
