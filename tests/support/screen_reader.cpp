#include "support/screen_reader.hpp"

#include <signal.h>

#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/testutil.hpp"

namespace testutil {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Orca reads these before anything else: general settings and those of its
// default profile. An empty speech factory leaves it without a server (it
// still logs what it would say); nothing else it could start is wanted.
constexpr const char* SETTINGS = R"({
  "general": {"speechServerFactory": "", "enableBraille": false, "enableSound": false,
              "enableTutorialMessages": false, "enableMouseReview": false},
  "profiles": {"default": {"profile": ["Default", "default"], "speechServerFactory": "",
                           "enableBraille": false, "enableSound": false,
                           "enableTutorialMessages": false, "enableMouseReview": false}},
  "pronunciations": {},
  "keybindings": {}
}
)";

// Loaded by Orca from its settings directory at start. Its debug log is a
// plain file Orca never flushes: a line would reach the test only when a
// buffer fills or Orca ends. Line buffering makes each line the test's
// as soon as Orca writes it.
constexpr const char* CUSTOMIZATIONS = R"(from orca import debug
if debug.debugFile:
    debug.debugFile.reconfigure(line_buffering=True)
)";

constexpr const char* READY = "ORCA: Starting registry";
constexpr const char* UNSHARE = "/usr/bin/unshare";

// Whether this account may make a process namespace of its own (a system
// may forbid namespaces to accounts other than root).
bool own_namespace_works() {
    static const bool works = [] {
        if (!exists(UNSHARE)) return false;
        const RunResult r = run({UNSHARE, "--user", "--map-current-user", "--pid", "--fork", "--mount-proc", "/usr/bin/true"});
        return r.exit_code == 0;
    }();
    return works;
}
constexpr const char* SPEECH = "SPEECH OUTPUT: '";

}  // namespace

ScreenReader::ScreenReader(const std::string& dir) : log_(dir + "/orca-debug.log") {
    const std::string prefs = dir + "/orca-settings";
    const std::string output = dir + "/orca-output";
    make_dirs(prefs);
    make_dirs(output);
    write_file(prefs + "/user-settings.conf", SETTINGS);
    write_file(prefs + "/orca-customizations.py", CUSTOMIZATIONS);
    // Orca refuses to start beside another Orca of the same account (a
    // test running at the same time, or the user's own screen reader), which
    // it finds among the processes the system lists; in a process namespace
    // of its own it sees none but its own. It ends with its namespace's
    // first process, which unshare stops when it is stopped itself.
    std::vector<std::string> argv;
    if (own_namespace_works()) {
        argv = {UNSHARE, "--user", "--map-current-user", "--pid", "--fork", "--kill-child=SIGTERM", "--mount-proc"};
    }
    for (const std::string& a : {std::string(ORCA), std::string("--user-prefs"), prefs, std::string("--debug-file"), log_}) {
        argv.push_back(a);
    }
    orca_ = std::make_unique<Child>(argv, std::vector<std::string>{"LC_ALL=C.UTF-8", "LANG=C.UTF-8", "LANGUAGE"},
                                    output);
    if (orca_->pid() <= 0) throw std::runtime_error("cannot start " + std::string(ORCA));
}

ScreenReader::~ScreenReader() {
    // Orca says goodbye and restores the keyboard map on SIGTERM; the child's
    // own end kills it if it hangs.
    if (orca_->running()) {
        ::kill(orca_->pid(), SIGTERM);
        orca_->wait_for(10s);
    }
}

std::string ScreenReader::log() const {
    try {
        return read_file(log_);
    } catch (const std::runtime_error&) {
        return "";
    }
}

bool ScreenReader::wait_ready(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (log().find(READY) != std::string::npos) return true;
        if (!orca_->running()) return false;
        std::this_thread::sleep_for(50ms);
    }
    return log().find(READY) != std::string::npos;
}

namespace {

// Where the text of an utterance ends in a line of the log: before its
// closing quote and what Orca writes after it (a voice's name, " voice=…",
// or the voice's settings as a dictionary or a list of them); npos when the
// text goes on to the next line.
std::size_t text_end(std::string_view line) {
    std::size_t end = std::string_view::npos;
    for (const std::string_view after : {"' voice=", "'[{", "'{", "' {"}) {
        const std::size_t at = line.rfind(after);
        if (at != std::string_view::npos && (end == std::string_view::npos || at > end)) end = at;
    }
    return end;
}

// A text of several lines goes on under the time stamp's width.
constexpr std::string_view GOES_ON = "                  ";

}  // namespace

std::vector<std::string> utterances_of(const std::string& log) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = log.find(SPEECH, at)) != std::string::npos) {
        at += std::string_view(SPEECH).size();
        std::string text;
        for (bool first = true;; first = false) {
            std::size_t eol = log.find('\n', at);
            if (eol == std::string::npos) eol = log.size();
            std::string_view line(log.data() + at, eol - at);
            if (!first) {
                text += '\n';
                line.remove_prefix(GOES_ON.size());
            }
            const std::size_t end = text_end(line);
            const bool goes_on = end == std::string_view::npos && eol < log.size() &&
                                 std::string_view(log).substr(eol + 1).starts_with(GOES_ON);
            if (!goes_on) {
                // The end of the log, or a line not written as Orca writes
                // an utterance's: the text is the line up to its last quote.
                const std::size_t cut = end != std::string_view::npos ? end : line.rfind('\'');
                text += line.substr(0, cut == std::string_view::npos ? line.size() : cut);
                at = eol;
                break;
            }
            text += line;
            at = eol + 1;
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> ScreenReader::spoken() const { return utterances_of(log()); }

std::vector<std::string> ScreenReader::spoken_since(std::size_t since) const {
    std::vector<std::string> all = spoken();
    if (since >= all.size()) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(since), all.end()};
}

std::optional<std::string> ScreenReader::wait_spoken(std::size_t since,
                                                     const std::function<bool(const std::string&)>& heard,
                                                     std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    do {
        for (const auto& u : spoken_since(since)) {
            if (heard(u)) return u;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < end);
    return std::nullopt;
}

}  // namespace testutil
