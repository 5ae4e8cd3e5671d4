// --scan on the account's own home (its password entry pointed at a
// temporary home in a private mount namespace, prepared as root, run as the
// account): a program running from inside an item keeps it blocked in the
// printed report, although this build's live list is never trusted.
#include <string>

#include <gtest/gtest.h>

#include "support/live_home.hpp"
#include "support/program.hpp"

namespace {

TEST(ScanAsRoot, AProgramRunningInsideAnItemOfTheLiveHomeBlocksIt) {
    if (!testutil::is_root()) GTEST_SKIP() << "needs root to point the account's home elsewhere";
    if (!testutil::test_account()) GTEST_SKIP() << "the unprivileged test account is missing";
    testutil::LiveHome live;
    auto failures = live.run([&](testutil::Checks& c) {
        testutil::install_sleep(live / ".cache/mytool/mytool");
        testutil::make_dirs(live / ".cache/idle");
        const testutil::Program mytool(live / ".cache/mytool/mytool", {"30"}, {"DISPLAY=:99"});

        const auto r = testutil::run_vorlix({"--scan"});
        c.expect(r.exit_code == 0, "exit status " + std::to_string(r.exit_code) + ": " + r.err);
        c.expect(r.out.starts_with("Vorlix 살펴보기(읽기 전용) — 실제 홈: " + live.path() + "\n"), r.out);
        c.expect(r.out.find("  ~/.cache/mytool  — running_app(mytool)\n") != std::string::npos, r.out);
        c.expect(r.out.find("  [ ]       0 B  ~/.cache/idle\n") != std::string::npos, r.out);
    });
    EXPECT_EQ(failures, "");
}

}  // namespace
