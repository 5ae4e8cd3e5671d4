/*
 * Turns the argument list into one Command in two stages. The loop sorts each argument into a mode
 * flag, --json or a valued option, and rejects repeats, unknown arguments, missing values and bad
 * --theme or --select values. The chosen mode's row in MODES then decides which of the options
 * seen it accepts, checked in Opt order. MODES is indexed by Mode, which the static_assert holds,
 * and each row's allowed array is indexed by Opt. Errors come back as Korean messages, and any
 * text the user supplied goes through push_sanitized.
 */
#include "cli/parse.hpp"

#include <array>

#include "engine/format.hpp"

namespace cli {

namespace {

using namespace std::string_view_literals;

// Ends with a newline as USAGE promises; run_main prints it after every parse error and for
// --help.
constexpr std::string_view USAGE_TEXT =
    "사용법:\n"
    "  vorlix                                   실제 홈으로 창을 연다\n"
    "  vorlix --home <DIR>                      표지 파일이 있는 시험용 홈으로 창을 연다\n"
    "  vorlix --demo                            임시 시험용 홈을 만들어 창을 연다\n"
    "  vorlix --scan [--json] [--home <DIR>]    읽기 전용으로 살펴본다\n"
    "  vorlix --dry-run [--select default|all] [--json] [--home <DIR>]\n"
    "                                           모의 정리. 아무것도 지우지 않는다\n"
    "  vorlix --self-test                       임시 시험용 홈에서 살펴보기·모의 정리·삭제를 검사한다\n"
    "  vorlix --ui-self-test [--out <DIR>]      임시 시험용 홈으로 창을 띄워 전체 흐름을 검사한다\n"
    "  vorlix --running-apps                    실행 중 앱 목록을 찍는다\n"
    "  vorlix --help | --version\n"
    "\n"
    "공통 선택 인자:\n"
    "  --theme system|light|dark                창을 여는 명령에서만 쓴다\n"
    "\n"
    "명령행은 살펴보기와 모의 정리만 한다. 지우는 길은 앱 화면의 확인 단계 하나뿐이다.\n"
    "--home 은 표지 파일(.vorlix-fixture)이 있는 시험용 홈만 받는다.\n"
    "\n"
    "종료 코드:\n"
    "  0  정상(--dry-run 은 선택한 항목이 모두 지워질 것으로 예상될 때)\n"
    "  1  --dry-run 에 건너뜀·실패 예상이 있음, 자체 검사 실패, --running-apps 불일치\n"
    "  2  인자 오류, 홈 오류, 창 자체 검사 시간 초과\n"sv;

// The order must match the rows of MODES, because row_of indexes MODES by this value.
enum class Mode : std::uint8_t { Window, Demo, UiSelfTest, Scan, DryRun, SelfTest, RunningApps, Help, Version };

// The options, in the order in which they are checked against the mode.
enum Opt : std::uint8_t { HOME, OUT, THEME, SELECT, JSON, OPT_COUNT };

// Indexed by Opt; JSON is last so the valued-option loop can stop just before it.
constexpr std::array<std::string_view, OPT_COUNT> OPT_ARG{"--home", "--out", "--theme", "--select", "--json"};
constexpr std::array<std::string_view, OPT_COUNT> OPT_REPEATED{
    "--home 을 두 번 썼습니다", "--out 을 두 번 썼습니다", "--theme 을 두 번 썼습니다",
    "--select 를 두 번 썼습니다", "--json 을 두 번 썼습니다"};

struct ModeRow {
    Mode mode;
    std::string_view arg;   // empty for the plain window
    std::string_view name;  // the name in messages
    std::array<bool, OPT_COUNT> allowed;  // indexed by Opt
};

// The Window row's empty arg means no argument ever selects it; it is the fallback when no mode
// flag is given. For example, Window accepts --home and --theme, while --scan accepts --home and
// --json.
constexpr std::array<ModeRow, 9> MODES{{
    {Mode::Window, ""sv, "창 열기"sv, {true, false, true, false, false}},
    {Mode::Demo, "--demo"sv, "--demo"sv, {false, false, true, false, false}},
    {Mode::UiSelfTest, "--ui-self-test"sv, "--ui-self-test"sv, {false, true, true, false, false}},
    {Mode::Scan, "--scan"sv, "--scan"sv, {true, false, false, false, true}},
    {Mode::DryRun, "--dry-run"sv, "--dry-run"sv, {true, false, false, true, true}},
    {Mode::SelfTest, "--self-test"sv, "--self-test"sv, {false, false, false, false, false}},
    {Mode::RunningApps, "--running-apps"sv, "--running-apps"sv, {false, false, false, false, false}},
    {Mode::Help, "--help"sv, "--help"sv, {false, false, false, false, false}},
    {Mode::Version, "--version"sv, "--version"sv, {false, false, false, false, false}},
}};

// Runs at compile time, so reordering Mode or MODES out of step fails the build instead of making
// row_of return the wrong row.
constexpr bool rows_in_mode_order() {
    for (std::size_t i = 0; i < MODES.size(); ++i) {
        if (static_cast<std::size_t>(MODES[i].mode) != i) return false;
    }
    return true;
}
static_assert(rows_in_mode_order());

const ModeRow& row_of(Mode m) { return MODES[static_cast<std::size_t>(m)]; }

// Used where the message echoes text the user typed; the head is the program's own.
std::string with_sanitized(std::string_view head, std::string_view untrusted) {
    std::string out(head);
    engine::format::push_sanitized(untrusted, out);
    return out;
}

// Used only with the program's own strings or with an argument already equal to one of them, so
// nothing needs sanitizing.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) out.append(p);
    return out;
}

}  // namespace

constinit const std::string_view USAGE = USAGE_TEXT;

// An empty argument never matches a mode, because rows with an empty arg are skipped, and it is
// then reported as unknown.
std::expected<Command, std::string> parse(const std::vector<std::string>& args) {
    std::optional<Mode> mode;
    bool json = false;
    std::array<std::optional<std::string>, OPT_COUNT> values;  // the valued options; JSON stays empty

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];

        const ModeRow* as_mode = nullptr;
        for (const ModeRow& r : MODES) {
            if (!r.arg.empty() && arg == r.arg) as_mode = &r;
        }
        if (as_mode) {
            if (!mode) {
                mode = as_mode->mode;
            } else if (*mode == as_mode->mode) {
                // The same mode flag twice, e.g. "--scan --scan".
                return std::unexpected(concat({arg, " 를 두 번 썼습니다"}));
            } else {
                // Two different modes: the message names the first one seen, then the new one.
                return std::unexpected(concat({row_of(*mode).arg, " 와 ", arg, " 는 함께 쓸 수 없습니다"}));
            }
            continue;
        }

        // --json takes no value, so it is tracked in a bool instead of in values.
        if (arg == OPT_ARG[JSON]) {
            if (json) return std::unexpected(std::string(OPT_REPEATED[JSON]));
            json = true;
            continue;
        }

        std::optional<Opt> opt;
        // Stops before JSON, so only the valued options are matched here.
        for (std::size_t o = HOME; o < JSON; ++o) {
            if (arg == OPT_ARG[o]) opt = static_cast<Opt>(o);
        }
        // Reached by anything else, including misspelt flags such as "--homex" and plain words.
        if (!opt) return std::unexpected(with_sanitized("모르는 인자입니다: ", arg));

        // A following argument that starts with "--" is refused as a value, so "--home --scan" is
        // an error rather than a home named "--scan".
        if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("--")) {
            return std::unexpected(concat({arg, " 뒤에 값이 필요합니다"}));
        }
        // The pre-increment consumes the value, so the loop does not read it again as an argument.
        const std::string& value = args[++i];
        // The value is checked before the repeat test, so "--theme dark --theme blue" reports the
        // bad value rather than the repeat.
        if (*opt == THEME && value != "system" && value != "light" && value != "dark") {
            return std::unexpected(with_sanitized("--theme 값은 system, light, dark 중 하나입니다: ", value));
        }
        if (*opt == SELECT && value != "default" && value != "all") {
            return std::unexpected(with_sanitized("--select 값은 default, all 중 하나입니다: ", value));
        }
        if (values[*opt]) return std::unexpected(std::string(OPT_REPEATED[*opt]));
        values[*opt] = value;
    }

    // With no mode flag the window row applies. Options are checked in Opt order, so "--scan
    // --theme dark --out x" reports --out, since OUT comes before THEME.
    const ModeRow& row = row_of(mode.value_or(Mode::Window));
    for (std::size_t o = HOME; o < OPT_COUNT; ++o) {
        const bool present = o == JSON ? json : values[o].has_value();
        if (present && !row.allowed[o]) {
            return std::unexpected(concat({OPT_ARG[o], " 는 ", row.name, " 에 쓸 수 없습니다"}));
        }
    }

    // An absent --theme compares unequal to both strings and leaves System; only the three
    // accepted values reach here.
    ThemeChoice theme = ThemeChoice::System;
    if (values[THEME] == "light") theme = ThemeChoice::Light;
    if (values[THEME] == "dark") theme = ThemeChoice::Dark;
    const SelectionChoice selection = values[SELECT] == "all" ? SelectionChoice::All : SelectionChoice::Default;

    switch (row.mode) {
        case Mode::Window: return command::Window{theme, values[HOME]};
        case Mode::Demo: return command::Demo{theme};
        case Mode::UiSelfTest: return command::UiSelfTest{theme, values[OUT]};
        case Mode::Scan: return command::Scan{json, values[HOME]};
        case Mode::DryRun: return command::DryRun{selection, json, values[HOME]};
        case Mode::SelfTest: return command::SelfTest{};
        case Mode::RunningApps: return command::RunningApps{};
        case Mode::Help: return command::Help{};
        case Mode::Version: return command::Version{};
    }
    // Reached only if row.mode held a value outside the enum; every listed mode returns inside the
    // switch.
    return command::Window{};
}

}  // namespace cli
