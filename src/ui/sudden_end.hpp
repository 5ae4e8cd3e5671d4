// How the process ends when it cannot go the ordinary way: the display went
// away and nothing may return into the window system. Whatever must not be
// cut off or left behind registers here for as long as it exists: a clean
// the engine is running (told to stop, as the window's stop does, and waited
// for; the report names the item it was left partly removing), temporary
// test homes (removed) and the run's report (the lines that say what
// happened, and the exit status).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui::sudden_end {

// How long an ending waits for a running clean to stop (at its next name, or
// once a call it is in returns) before it gives up and ends anyway.
inline constexpr std::chrono::seconds CLEAN_WAIT{10};

// A clean the engine is running, registered from before the engine starts it
// until it has returned. Any thread. The engine stops inside the item it is
// on (the tree remover reads the flag before every name), so the clean tells
// which item it is on: an ending names the one its stop left partly removed.
class RunningClean {
public:
    explicit RunningClean(std::shared_ptr<std::atomic<bool>> cancel);
    ~RunningClean();
    RunningClean(const RunningClean&) = delete;
    RunningClean& operator=(const RunningClean&) = delete;

    // The engine began an item, and ended it (partly: some of it was
    // removed and some is left); on the clean's thread.
    void item_started(std::uint64_t item, std::string display_path);
    void item_done(std::uint64_t item, bool partly);

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Tells every running clean to stop and waits until none runs, at most
// `limit`. True when none runs any more.
bool stop_cleans_and_wait(std::chrono::milliseconds limit);

// A directory that must not outlive the process; removed by an ending.
class Leftover {
public:
    explicit Leftover(std::filesystem::path dir);
    ~Leftover();
    Leftover(Leftover&& other) noexcept;
    Leftover& operator=(Leftover&&) = delete;
    Leftover(const Leftover&) = delete;
    Leftover& operator=(const Leftover&) = delete;

private:
    std::uint64_t id_ = 0;
};

// What an ending found and did, for its report.
struct Ending {
    std::string what;     // what happened, a Korean sentence
    bool clean_was_running = false;
    bool clean_stopped = true;  // false: it did not stop within CLEAN_WAIT
    // The display paths of the items the stop came inside of and that were
    // left partly removed (none: it came between two items, or the item it
    // came in was left whole or went whole).
    std::vector<std::string> left_partly;
};

// The one line that says what happened: `what`, then how a running clean
// ended.
std::string describe(const Ending& ending);

// Writes the lines for an ending and returns the exit status. Without one
// registered, an ending writes "vorlix: " and describe() to standard error
// and ends with 1.
using Report = std::function<int(const Ending& ending)>;

class ReportRegistration {
public:
    explicit ReportRegistration(Report report);
    ~ReportRegistration();
    ReportRegistration(const ReportRegistration&) = delete;
    ReportRegistration& operator=(const ReportRegistration&) = delete;

private:
    Report previous_;
};

// Writes `text` to standard error with one write, past stdio (whose lock a
// thread stuck in the window system may hold).
void write_stderr_now(std::string_view text);

// Everything an ending does short of ending the process: stops and waits
// for running cleans (at most `limit`), removes every leftover, writes the
// report and returns its status.
int finish(std::string what, std::chrono::milliseconds limit = CLEAN_WAIT);

// finish(), then _Exit with its status. Only the first caller ends the
// process; any later one (another thread that lost the display too) waits
// for it and never returns.
[[noreturn]] void end(std::string what);

}  // namespace ui::sudden_end
