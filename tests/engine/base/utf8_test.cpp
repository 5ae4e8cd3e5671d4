// The UTF-8 check and the sanitiser of untrusted text that every layer
// stands on.
#include "engine/base/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

namespace base = engine::base;
using namespace std::string_literals;

std::string sanitized(const std::string& text) {
    std::string out;
    base::push_sanitized(text, out);
    return out;
}

TEST(PushSanitized, ReplacesControlsAndBidiKeepsTheRest) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\tb\nc\x1b" "d\x7f" "e", "a?b?c?d?e"},
        {"\0x"s, "?x"},
        {"\x1f", "?"},
        {"\u202a\u202b\u202c\u202d\u202e", "?????"},
        {"\u2066\u2067\u2068\u2069", "????"},
        // The C1 controls, CSI and OSC among them, go like the C0 ones.
        {"\u0080\u0085\u009b31m\u009d0;x\u009c\u009f", "???31m?0;x??"},
        // Neighbours of the replaced ranges pass unchanged.
        {"\u2029\u202f\u2065\u206a", "\u2029\u202f\u2065\u206a"},
        {"~\u00a0\u00a9\u200e\u200f", "~\u00a0\u00a9\u200e\u200f"},
        {"캐시 정리 😀 ~/", "캐시 정리 😀 ~/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitized(c.in), c.out) << c.in;
}

TEST(PushSanitized, AppendsToExistingText) {
    std::string out = "이름: ";
    base::push_sanitized("x\u202ey", out);
    EXPECT_EQ(out, "이름: x?y");
}

TEST(PushSanitized, NeverCopiesInvalidBytes) {
    EXPECT_EQ(sanitized("a\xff" "b"), "a\uFFFDb");
    EXPECT_TRUE(base::is_valid_utf8(sanitized("\xe2\x80\xae\xed\xa0\x80\xc0")));
}

TEST(IsValidUtf8, AcceptsEveryWellFormedLength) {
    const std::string valid[] = {
        "",
        "plain ascii",
        "\0"s,
        "\x7f",
        "\xc2\x80",          // U+0080, smallest two-byte
        "\xdf\xbf",          // U+07FF
        "\xe0\xa0\x80",      // U+0800, smallest three-byte
        "\xed\x9f\xbf",      // U+D7FF, just below the surrogates
        "\xee\x80\x80",      // U+E000, just above them
        "\xef\xbf\xbf",      // U+FFFF
        "\xf0\x90\x80\x80",  // U+10000, smallest four-byte
        "\xf4\x8f\xbf\xbf",  // U+10FFFF, the largest
        "홈 --home 😀",
    };
    for (const auto& s : valid) EXPECT_TRUE(base::is_valid_utf8(s)) << testing::PrintToString(s);
}

TEST(IsValidUtf8, RejectsMalformedForms) {
    const std::string invalid[] = {
        // Bytes that never occur.
        "\xff", "\xfe", "\xc0", "\xc1", "\xf5\x80\x80\x80", "ok\xf8\x88\x80\x80\x80",
        // Stray continuation bytes.
        "\x80", "a\xbf" "b",
        // Overlong forms.
        "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xf0\x80\x80\xaf", "\xf0\x8f\xbf\xbf",
        // Surrogates U+D800 and U+DFFF, also as a pair.
        "\xed\xa0\x80", "\xed\xbf\xbf", "\xed\xa0\xbd\xed\xb8\x80",
        // Above U+10FFFF.
        "\xf4\x90\x80\x80", "\xf7\xbf\xbf\xbf",
        // Truncated sequences, at the end and in the middle.
        "\xc2", "\xe0\xa0", "\xf0\x90\x80", "a\xe2\x82" "b", "\xf0\x9f\x98" "x",
        // A second byte that is no continuation.
        "\xc2\x41", "\xe2\x28\xa1",
    };
    for (const auto& s : invalid) EXPECT_FALSE(base::is_valid_utf8(s)) << testing::PrintToString(s);
}

}  // namespace
