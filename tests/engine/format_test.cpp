#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/format.hpp"

namespace {

namespace fmt = engine::format;

TEST(DisplayName, DecodesWithOneReplacementPerMaximalSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\xff" "A", "\uFFFD" "A"},
        {"", ""},
        {"Caches", "Caches"},
        // A truncated sequence is one subpart, however many bytes it had.
        {"\xe2\x82" "A", "\uFFFD" "A"},
        {"\xf0\x9f\x98", "\uFFFD"},
        // Lead bytes that start no sequence and stray continuations: one each.
        {"\xc0\xaf", "\uFFFD\uFFFD"},
        {"\x80\xbf", "\uFFFD\uFFFD"},
        {"\xf5\x80", "\uFFFD\uFFFD"},
        // A continuation byte outside the lead's range breaks the sequence
        // at the lead: overlong, surrogate and too-large forms.
        {"\xe0\x80\xaf", "\uFFFD\uFFFD\uFFFD"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        // The example of the Unicode substitution practice.
        {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
         "a\uFFFD\uFFFD\uFFFD" "b\uFFFD" "c\uFFFD\uFFFD" "d"},
        // Decoding comes before sanitizing: a line feed after a bad byte.
        {"\xff\n", "\uFFFD?"},
        {"\xe2\x80\xae", "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt::display_name(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(DisplayRel, JoinsNonEmptyComponentsUnderTilde) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "~"},
        {"/", "~"},
        {"///", "~"},
        {"Library/Caches", "~/Library/Caches"},
        {"/Library//Caches/", "~/Library/Caches"},
        {"Library/Ca\nches", "~/Library/Ca?ches"},
        {"a/\xff/b", "~/a/\uFFFD/b"},
        // An invalid sequence cut by a slash stays within its component.
        {"\xe2\x82/\x82", "~/\uFFFD/\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt::display_rel(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Bytes, ThresholdsAndHalfUpRounding) {
    struct Case {
        std::uint64_t n;
        const char* out;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {999, "999 B"},
        {1'000, "1.0 KB"},
        {1'049, "1.0 KB"},
        {1'050, "1.1 KB"},
        {999'949, "999.9 KB"},
        {999'950, "1.0 MB"},
        {100'000'000, "100.0 MB"},
        {999'949'999, "999.9 MB"},
        {999'950'000, "1.0 GB"},
        {999'950'000'000, "1.0 TB"},
        {999'950'000'000'000, "1.0 PB"},
        {999'949'999'999'999'999, "999.9 PB"},
        {999'950'000'000'000'000, "1.0 EB"},
        {1'000'000'000'000'000'000, "1.0 EB"},
        {std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt::bytes(c.n), c.out) << c.n;
}

TEST(Age, StepsAndSaturation) {
    constexpr std::int64_t now = 1'700'000'000;
    struct Case {
        std::int64_t d;
        const char* out;
    };
    const Case cases[] = {
        {0, "방금 전"},
        {59, "방금 전"},
        {60, "1분 전"},
        {3'599, "59분 전"},
        {3'600, "1시간 전"},
        {86'399, "23시간 전"},
        {86'400, "1일 전"},
        {2'591'999, "29일 전"},
        {2'592'000, "1개월 전"},
        {31'535'999, "12개월 전"},
        {31'536'000, "1년 전"},
        {315'360'000, "10년 전"},
        {-3'600, "방금 전"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt::age(now, now - c.d), c.out) << c.d;

    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(fmt::age(max, min), std::to_string(max / 31'536'000) + "년 전");
    EXPECT_EQ(fmt::age(min, max), "방금 전");
    EXPECT_EQ(fmt::age(max, -1), std::to_string(max / 31'536'000) + "년 전");
}

}  // namespace
