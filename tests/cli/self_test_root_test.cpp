// The self test started as root: the test home cannot be opened, so the run
// fails at the fixture step and removes what it built.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli/self_test.hpp"
#include "support/testutil.hpp"

namespace {

namespace fs = std::filesystem;

TEST(SelfTestAsRoot, FailsAtTheFixtureStepAndLeavesNothing) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root";
    testutil::TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    auto captured = testutil::capture_output([&] {
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        const int status = cli::run_self_test();
        if (old) ::setenv("TMPDIR", saved.c_str(), 1);
        else ::unsetenv("TMPDIR");
        return status;
    });
    EXPECT_EQ(captured.result, 1);
    EXPECT_EQ(captured.out,
              "self-test: catalog ok\n"
              "self-test: FAILED fixture: 가짜 홈 검증 실패: RunningAsRoot\n");
    EXPECT_EQ(captured.err, "");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
