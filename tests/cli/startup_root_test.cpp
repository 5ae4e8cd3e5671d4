// Started as root, the program answers --help and --version but refuses to
// open any home.
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/parse.hpp"
#include "support/testutil.hpp"

namespace {

TEST(StartupAsRoot, HelpAndVersionWork) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root";
    auto help = testutil::run_vorlix({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, std::string(cli::USAGE));
    auto version = testutil::run_vorlix({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "vorlix 0.1.1\n");
}

TEST(StartupAsRoot, HomesAreRefused) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root";
    testutil::TempDir dir;
    for (auto args : std::vector<std::vector<std::string>>{
             {"--scan"}, {"--dry-run"}, {"--scan", "--home", dir.path()}, {"--dry-run", "--home", dir.path()}}) {
        auto r = testutil::run_vorlix(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "vorlix: 홈을 열 수 없습니다: root 로는 실행하지 않습니다\n");
    }
}

}  // namespace

namespace {

// Run as root, the self test fails at the fixture step and leaves nothing.
TEST(StartupAsRoot, SelfTestFailsAtTheFixture) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root";
    testutil::TempDir tmp;
    testutil::RunOptions opts;
    opts.env = {"TMPDIR=" + tmp.path()};
    auto r = testutil::run_vorlix({"--self-test"}, opts);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "self-test: catalog ok\nself-test: FAILED fixture: 가짜 홈 검증 실패: RunningAsRoot\n");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
