// Entry of every test executable. Started as root, an ordinary test
// executable first drops to the unprivileged test account, because the
// program refuses root and permissions are invisible to root. Executables
// built with VORLIX_ROOT_TESTS keep root: their tests prepare conditions
// that need it and then check them through testutil::as_test_account.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "support/testutil.hpp"

int main(int argc, char** argv) {
    // The tests build their trees for the usual umask (a root test makes a
    // directory the account must then reach); a stricter one in the
    // invoking shell, such as root's 077, must not change what they prepare.
    ::umask(022);
#ifndef VORLIX_ROOT_TESTS
    bool listing = false;  // test discovery at build time only lists names
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--gtest_list_tests") listing = true;
    }
    if (::geteuid() == 0 && !listing) {
        auto acct = testutil::test_account();
        if (!acct) {
            std::fprintf(stderr,
                         "started as root, but the unprivileged test account is missing "
                         "(scripts/test creates it; set VORLIX_TEST_USER to use another)\n");
            return 1;
        }
        if (::setgroups(0, nullptr) != 0 || ::setresgid(acct->gid, acct->gid, acct->gid) != 0 ||
            ::setresuid(acct->uid, acct->uid, acct->uid) != 0) {
            std::perror("dropping to the test account");
            return 1;
        }
        ::setenv("HOME", acct->home.c_str(), 1);
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
