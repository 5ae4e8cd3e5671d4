// The registrations an ending works through, and the ending itself.
#include "ui/sudden_end.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/base/write_all.hpp"
#include "fixture/temp_dir.hpp"

namespace ui::sudden_end {

// What a running clean shares with an ending; under the registry's lock.
struct RunningClean::State {
    struct Item {
        std::uint64_t id = 0;
        std::string display_path;
    };
    std::shared_ptr<std::atomic<bool>> cancel;
    std::optional<Item> current;  // the item the engine is on
    bool stopped = false;         // an ending set the flag
    std::optional<Item> at_stop;  // the item it was on then
    std::optional<std::string> left_partly;
};

namespace {

struct Registry {
    std::mutex mu;
    std::condition_variable cleans_changed;
    std::vector<std::shared_ptr<RunningClean::State>> cleans;
    // What the cleans that ended since their stop left partly removed.
    std::vector<std::string> left_partly;
    std::map<std::uint64_t, std::filesystem::path> leftovers;
    std::uint64_t next_leftover = 1;
    Report report;
};

Registry& registry() {
    // Never destroyed: an ending may run while static destructors do.
    static Registry* r = new Registry;
    return *r;
}

constexpr std::string_view CLEAN_STOPPED = " 진행 중이던 정리를 멈췄습니다.";
constexpr std::string_view NONE_LEFT_PARTLY = " 일부만 지워진 채 남은 항목은 없습니다.";
constexpr std::string_view LEFT_PARTLY = " 일부만 지워진 채 남은 항목: ";
constexpr std::string_view CLEAN_NOT_STOPPED =
    " 진행 중이던 정리가 10초 안에 멈추지 않아 기다리지 않고 끝냅니다.";

}  // namespace

RunningClean::RunningClean(std::shared_ptr<std::atomic<bool>> cancel) : state_(std::make_shared<State>()) {
    state_->cancel = std::move(cancel);
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.cleans.push_back(state_);
}

RunningClean::~RunningClean() {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mu);
        for (auto it = r.cleans.begin(); it != r.cleans.end(); ++it) {
            if (*it == state_) {
                r.cleans.erase(it);
                break;
            }
        }
        if (state_->left_partly) r.left_partly.push_back(std::move(*state_->left_partly));
    }
    r.cleans_changed.notify_all();
}

void RunningClean::item_started(std::uint64_t item, std::string display_path) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    state_->current = State::Item{item, std::move(display_path)};
}

void RunningClean::item_done(std::uint64_t item, bool partly) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    State& s = *state_;
    if (partly && s.at_stop && s.at_stop->id == item) s.left_partly = s.at_stop->display_path;
    if (s.current && s.current->id == item) s.current.reset();
}

bool stop_cleans_and_wait(std::chrono::milliseconds limit) {
    Registry& r = registry();
    std::unique_lock lock(r.mu);
    for (const auto& clean : r.cleans) {
        // The item it is on now is the one the stop may cut short.
        if (!clean->stopped) {
            clean->stopped = true;
            clean->at_stop = clean->current;
        }
        clean->cancel->store(true, std::memory_order_release);
    }
    return r.cleans_changed.wait_for(lock, limit, [&r] { return r.cleans.empty(); });
}

Leftover::Leftover(std::filesystem::path dir) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    id_ = r.next_leftover++;
    r.leftovers.emplace(id_, std::move(dir));
}

Leftover::Leftover(Leftover&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

Leftover::~Leftover() {
    if (id_ == 0) return;
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.leftovers.erase(id_);
}

std::string describe(const Ending& ending) {
    std::string line = ending.what;
    if (!ending.clean_was_running) return line;
    if (!ending.clean_stopped) return line += CLEAN_NOT_STOPPED;
    line += CLEAN_STOPPED;
    if (ending.left_partly.empty()) return line += NONE_LEFT_PARTLY;
    line += LEFT_PARTLY;
    for (std::size_t i = 0; i < ending.left_partly.size(); ++i) {
        if (i > 0) line += ", ";
        line += ending.left_partly[i];
    }
    return line;
}

ReportRegistration::ReportRegistration(Report report) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    previous_ = std::exchange(r.report, std::move(report));
}

ReportRegistration::~ReportRegistration() {
    Report dropped;
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    dropped = std::exchange(r.report, std::move(previous_));
}

void write_stderr_now(std::string_view text) { (void)engine::base::write_all(STDERR_FILENO, text); }

int finish(std::string what, std::chrono::milliseconds limit) {
    Ending ending;
    ending.what = std::move(what);
    {
        Registry& r = registry();
        std::lock_guard lock(r.mu);
        ending.clean_was_running = !r.cleans.empty();
        // Only what this ending's cleans leave counts: a clean stopped and
        // ended before (a window closed the ordinary way) is not its doing.
        r.left_partly.clear();
    }
    if (ending.clean_was_running) ending.clean_stopped = stop_cleans_and_wait(limit);

    std::vector<std::filesystem::path> dirs;
    Report report;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mu);
        ending.left_partly = std::exchange(r.left_partly, {});
        for (const auto& [id, dir] : r.leftovers) dirs.push_back(dir);
        report = r.report;
    }
    // Errors are ignored: there is nothing left to report them to but the
    // same line, and the process ends either way.
    for (const auto& dir : dirs) (void)fixture::remove_temporary_tree(dir);

    if (report) return report(ending);
    write_stderr_now("vorlix: " + describe(ending) + "\n");
    return 1;
}

void end(std::string what) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        // Another thread is ending the process; this one must not return
        // into the window system either.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    const int status = finish(std::move(what));
    std::_Exit(status);
}

}  // namespace ui::sudden_end
