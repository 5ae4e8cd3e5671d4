/*
 * Checks cli::parse, which turns an argument list into a Command variant holding one mode and its
 * options, or into an exact error message, and the fixed cli::USAGE text. Accepted lines are
 * compared with whole Command values; rejected lines with exact messages, including which error
 * wins when several apply: errors found while walking the arguments left to right come first, then
 * options are checked against the mode in a fixed order. The usage tests pin the text's byte size,
 * line count, chosen lines and a description column, counted in UTF-8 characters through two local
 * helpers.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parse.hpp"
#include "engine/format.hpp"

namespace {

using cli::Command;
using cli::SelectionChoice;
using cli::ThemeChoice;
namespace cmd = cli::command;
using Args = std::vector<std::string>;

// Renders the argument list with gtest's printer for failure messages.
std::string show(const Args& args) { return testing::PrintToString(args); }

// With no mode the command is Window; options may stand before or after the mode, theme defaults
// to System and home to none; values starting with one '-' are accepted, while the error tests
// show a next argument starting with "--" counts as a missing value.
TEST(Parse, AcceptedCommandLines) {
    struct Case {
        Args args;
        Command expected;
    };
    const Case cases[] = {
        {{}, cmd::Window{}},
        {{"--home", "/tmp/h"}, cmd::Window{ThemeChoice::System, "/tmp/h"}},
        {{"--theme", "dark", "--home", "x"}, cmd::Window{ThemeChoice::Dark, "x"}},
        {{"--theme", "light"}, cmd::Window{ThemeChoice::Light, std::nullopt}},
        {{"--theme", "system"}, cmd::Window{ThemeChoice::System, std::nullopt}},
        {{"--home", "-"}, cmd::Window{ThemeChoice::System, "-"}},
        {{"--home", "-x"}, cmd::Window{ThemeChoice::System, "-x"}},
        {{"--home", "시험 홈/a b"}, cmd::Window{ThemeChoice::System, "시험 홈/a b"}},
        {{"--demo"}, cmd::Demo{}},
        {{"--theme", "dark", "--demo"}, cmd::Demo{ThemeChoice::Dark}},
        {{"--ui-self-test"}, cmd::UiSelfTest{}},
        {{"--out", "o", "--ui-self-test", "--theme", "light"}, cmd::UiSelfTest{ThemeChoice::Light, "o"}},
        {{"--scan"}, cmd::Scan{}},
        {{"--json", "--scan", "--home", "h"}, cmd::Scan{true, "h"}},
        {{"--dry-run"}, cmd::DryRun{SelectionChoice::Default, false, std::nullopt}},
        {{"--dry-run", "--select", "all", "--json"}, cmd::DryRun{SelectionChoice::All, true, std::nullopt}},
        {{"--select", "default", "--dry-run", "--home", "h"}, cmd::DryRun{SelectionChoice::Default, false, "h"}},
        {{"--self-test"}, cmd::SelfTest{}},
        {{"--running-apps"}, cmd::RunningApps{}},
        {{"--help"}, cmd::Help{}},
        {{"--version"}, cmd::Version{}},
    };
    // ASSERT stops at the first rejected line and prints parse's message for it.
    for (const auto& c : cases) {
        auto got = cli::parse(c.args);
        ASSERT_TRUE(got.has_value()) << show(c.args) << ": " << got.error();
        EXPECT_EQ(*got, c.expected) << show(c.args);
    }
}

// Messages name flags as typed; two different modes are reported in the order given, and the
// window command is named by a phrase rather than a flag.
TEST(Parse, ErrorMessages) {
    struct Case {
        Args args;
        std::string message;
    };
    // Grouped by the kind of error; each line has exactly one fault.
    const Case cases[] = {
        // Modes.
        {{"--help", "--help"}, "--help 를 두 번 썼습니다"},
        {{"--scan", "--json", "--scan"}, "--scan 를 두 번 썼습니다"},
        {{"--scan", "--dry-run"}, "--scan 와 --dry-run 는 함께 쓸 수 없습니다"},
        {{"--version", "--help"}, "--version 와 --help 는 함께 쓸 수 없습니다"},
        // The flag.
        {{"--json", "--json"}, "--json 을 두 번 썼습니다"},
        // Missing values: absent, empty, or an option-like next argument.
        {{"--home"}, "--home 뒤에 값이 필요합니다"},
        {{"--home", ""}, "--home 뒤에 값이 필요합니다"},
        {{"--home", "--json"}, "--home 뒤에 값이 필요합니다"},
        {{"--out", "--scan"}, "--out 뒤에 값이 필요합니다"},
        {{"--theme", "--x"}, "--theme 뒤에 값이 필요합니다"},
        {{"--select"}, "--select 뒤에 값이 필요합니다"},
        // Bad values.
        {{"--theme", "blue"}, "--theme 값은 system, light, dark 중 하나입니다: blue"},
        {{"--theme", "Dark"}, "--theme 값은 system, light, dark 중 하나입니다: Dark"},
        {{"--select", "none"}, "--select 값은 default, all 중 하나입니다: none"},
        {{"--select", "a\x1b[2Jb"}, "--select 값은 default, all 중 하나입니다: a?[2Jb"},
        // Repeats.
        {{"--home", "a", "--home", "a"}, "--home 을 두 번 썼습니다"},
        {{"--out", "a", "--out", "b"}, "--out 을 두 번 썼습니다"},
        {{"--theme", "dark", "--theme", "dark"}, "--theme 을 두 번 썼습니다"},
        {{"--select", "all", "--select", "default"}, "--select 를 두 번 썼습니다"},
        // Unknown arguments, compared exactly and echoed sanitized.
        {{""}, "모르는 인자입니다: "},
        {{"--Scan"}, "모르는 인자입니다: --Scan"},
        {{"-scan"}, "모르는 인자입니다: -scan"},
        {{"--scan="}, "모르는 인자입니다: --scan="},
        {{" --scan"}, "모르는 인자입니다:  --scan"},
        {{"dir"}, "모르는 인자입니다: dir"},
        {{"a\nb"}, "모르는 인자입니다: a?b"},
        {{"x\u202ey"}, "모르는 인자입니다: x?y"},
        // Options that the mode does not take.
        {{"--scan", "--theme", "dark"}, "--theme 는 --scan 에 쓸 수 없습니다"},
        {{"--out", "d"}, "--out 는 창 열기 에 쓸 수 없습니다"},
        {{"--json"}, "--json 는 창 열기 에 쓸 수 없습니다"},
        {{"--select", "all"}, "--select 는 창 열기 에 쓸 수 없습니다"},
        {{"--demo", "--home", "h"}, "--home 는 --demo 에 쓸 수 없습니다"},
        {{"--ui-self-test", "--json"}, "--json 는 --ui-self-test 에 쓸 수 없습니다"},
        {{"--scan", "--select", "all"}, "--select 는 --scan 에 쓸 수 없습니다"},
        {{"--dry-run", "--theme", "light"}, "--theme 는 --dry-run 에 쓸 수 없습니다"},
        {{"--self-test", "--json"}, "--json 는 --self-test 에 쓸 수 없습니다"},
        {{"--running-apps", "--theme", "dark"}, "--theme 는 --running-apps 에 쓸 수 없습니다"},
        {{"--help", "--home", "h"}, "--home 는 --help 에 쓸 수 없습니다"},
        {{"--version", "--out", "o"}, "--out 는 --version 에 쓸 수 없습니다"},
    };
    // Every line must fail, and its message must match byte for byte.
    for (const auto& c : cases) {
        auto got = cli::parse(c.args);
        ASSERT_FALSE(got.has_value()) << show(c.args);
        EXPECT_EQ(got.error(), c.message) << show(c.args);
    }
}

// Where a line holds several faults, the reported one is fixed by the order of checks.
TEST(Parse, FirstErrorWinsInWalkOrder) {
    struct Case {
        Args args;
        std::string message;
    };
    const Case cases[] = {
        // The value is checked before the repeat.
        {{"--theme", "blue", "--theme", "dark"}, "--theme 값은 system, light, dark 중 하나입니다: blue"},
        {{"--theme", "dark", "--theme", "blue"}, "--theme 값은 system, light, dark 중 하나입니다: blue"},
        {{"--select", "all", "--select", "--json"}, "--select 뒤에 값이 필요합니다"},
        // Errors during the walk come before the options-for-mode test.
        {{"--json", "--bogus", "--scan"}, "모르는 인자입니다: --bogus"},
        {{"--theme", "dark", "--scan", "--scan"}, "--scan 를 두 번 썼습니다"},
        {{"--out", "o", "--home"}, "--home 뒤에 값이 필요합니다"},
        // Nothing after the first error is looked at.
        {{"--bogus", "--scan", "--scan"}, "모르는 인자입니다: --bogus"},
        {{"--demo", "--scan", "--nope"}, "--demo 와 --scan 는 함께 쓸 수 없습니다"},
        // A mode after an option is no value for it.
        {{"--home", "--scan"}, "--home 뒤에 값이 필요합니다"},
        // The options-for-mode test runs in its fixed order.
        {{"--json", "--theme", "dark", "--out", "o", "--home", "h", "--self-test"},
         "--home 는 --self-test 에 쓸 수 없습니다"},
        {{"--json", "--select", "all", "--theme", "dark", "--out", "o", "--scan"},
         "--out 는 --scan 에 쓸 수 없습니다"},
        {{"--json", "--select", "all", "--theme", "dark", "--scan"}, "--theme 는 --scan 에 쓸 수 없습니다"},
        {{"--json", "--select", "all", "--demo"}, "--select 는 --demo 에 쓸 수 없습니다"},
    };
    for (const auto& c : cases) {
        auto got = cli::parse(c.args);
        ASSERT_FALSE(got.has_value()) << show(c.args);
        EXPECT_EQ(got.error(), c.message) << show(c.args);
    }
}

// Values are stored as given and never reinterpreted.
TEST(Parse, ValuesAreKeptExactly) {
    // A value that names a mode or the flag without "--" is an ordinary value.
    auto got = cli::parse({"--scan", "--home", "scan"});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (Command{cmd::Scan{false, "scan"}}));

    // The stored path is the raw argument; only messages are sanitized.
    got = cli::parse({"--home", "a\tb"});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::get<cmd::Window>(*got).home, "a\tb");
}

// The usage text split into its lines (without their newlines).
std::vector<std::string_view> usage_lines() {
    // Splits on '\n'; a trailing newline yields no empty last element because the loop ends once
    // rest is empty, so "a\n\nb\n" gives "a", "", "b".
    std::vector<std::string_view> lines;
    std::string_view rest = cli::USAGE;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, nl));
        rest.remove_prefix(nl + 1);
    }
    return lines;
}

// The characters of a UTF-8 line, each as its byte range.
std::vector<std::string_view> chars_of(std::string_view line) {
    // Character length is read from the lead byte alone (1 to 4 bytes), which relies on USAGE
    // being valid UTF-8 as the size test checks; a Hangul syllable, three bytes, counts as one
    // character.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const auto b = static_cast<unsigned char>(line[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.push_back(line.substr(i, len));
        i += len;
    }
    return out;
}

TEST(Usage, SizeLinesAndExactText) {
    // 1422 is a byte count, not a character count.
    EXPECT_EQ(cli::USAGE.size(), 1422u);
    EXPECT_TRUE(cli::USAGE.ends_with('\n'));
    EXPECT_FALSE(cli::USAGE.ends_with("\n\n"));
    EXPECT_TRUE(engine::format::is_valid_utf8(cli::USAGE));

    const auto lines = usage_lines();
    // 22 lines: the final newline ends the last line without adding an empty one.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[0], "사용법:");
    EXPECT_EQ(lines[1], "  vorlix                                   실제 홈으로 창을 연다");
    EXPECT_EQ(lines[5], "  vorlix --dry-run [--select default|all] [--json] [--home <DIR>]");
    // A continuation line: 43 blanks, then the description that belongs to the long --dry-run line
    // above it.
    EXPECT_EQ(lines[6], std::string(43, ' ').append("모의 정리. 아무것도 지우지 않는다"));
    EXPECT_EQ(lines[10], "  vorlix --help | --version");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "공통 선택 인자:");
    EXPECT_EQ(lines[14], "");
    EXPECT_EQ(lines[15], "명령행은 살펴보기와 모의 정리만 한다. 지우는 길은 앱 화면의 확인 단계 하나뿐이다.");
    EXPECT_EQ(lines[16], "--home 은 표지 파일(.vorlix-fixture)이 있는 시험용 홈만 받는다.");
    EXPECT_EQ(lines[17], "");
    EXPECT_EQ(lines[18], "종료 코드:");
    EXPECT_EQ(lines[21], "  2  인자 오류, 홈 오류, 창 자체 검사 시간 초과");
}

TEST(Usage, DescriptionsStartAfterFortyThreeCharacters) {
    const auto lines = usage_lines();
    ASSERT_EQ(lines.size(), 22u);
    // The command lines with a description, and the --theme line.
    for (std::size_t i : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 13u}) {
        const auto chars = chars_of(lines[i]);
        ASSERT_GT(chars.size(), 43u) << lines[i];
        // Index 42 is a blank and index 43 is not, so every description starts at the 44th
        // character, counting characters and not bytes.
        EXPECT_EQ(chars[42], " ") << lines[i];
        EXPECT_NE(chars[43], " ") << lines[i];
        if (i != 6) {
            EXPECT_EQ(chars[41], " ") << lines[i];  // at least two blanks before the column
        }
    }
    // The --dry-run command is longer than the column and carries no description.
    EXPECT_GT(chars_of(lines[5]).size(), 43u);
    EXPECT_EQ(lines[5].find("   "), std::string_view::npos);
}

}  // namespace
