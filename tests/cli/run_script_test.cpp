// scripts/run names the --out directory it makes or refuses; the path is
// the user's argument, shown as the program shows one (scripts/lib.sh's
// vorlix_shown), whatever locale the script runs in.
#include <string>

#include <gtest/gtest.h>

#include "support/testutil.hpp"

namespace {

// vorlix_shown TEXT, run by bash with scripts/lib.sh, in the locale given.
testutil::RunResult shown_by_script(const std::string& text, const std::string& locale) {
    testutil::RunOptions opts;
    opts.env = {"LC_ALL=" + locale, "LANG"};
    return testutil::run({"/bin/bash", "-c", "source \"$0\" && vorlix_shown \"$1\"", VORLIX_SCRIPTS_DIR "/lib.sh", text},
                         opts);
}

TEST(RunScript, AnOutDirectoryIsShownWithoutItsControlAndBidirectionalCharacters) {
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"an escape sequence", "/o/\x1b]0;title\x07\x1b[2J", "/o/?]0;title??[2J"},
        {"a bell, a tab, a line feed and DEL", "/o/a\ab\tc\nd\x7f", "/o/a?b?c?d?"},
        {"C1 controls", "/o/csi\xc2\x9b" "2J", "/o/csi?2J"},
        {"the embedding, override and isolate characters",
         "/o/\u202A\u202B\u202C\u202D\u202Etxt.exe\u2066\u2067\u2068\u2069", "/o/?????txt.exe????"},
        {"bytes that are not UTF-8", "/o/\xff\xc3(", "/o/?" "?("},
        {"marks and letters that stay", "/o/\u200F\u200E시험 홈", "/o/\u200F\u200E시험 홈"},
    };
    for (const Case& c : cases) {
        for (const char* locale : {"C", "C.UTF-8"}) {
            SCOPED_TRACE(std::string(c.what) + ", LC_ALL=" + locale);
            const auto r = shown_by_script(c.text, locale);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(r.out, c.shown);
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
