// The registrations an ending works through, and the ending itself.
#include "ui/sudden_end.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "fixture/temp_dir.hpp"
#include "fixture/write_all.hpp"

namespace ui::sudden_end {

namespace {

struct Registry {
    std::mutex mu;
    std::condition_variable cleans_changed;
    std::vector<std::shared_ptr<std::atomic<bool>>> cleans;
    std::map<std::uint64_t, std::filesystem::path> leftovers;
    std::uint64_t next_leftover = 1;
    Report report;
};

Registry& registry() {
    // Never destroyed: an ending may run while static destructors do.
    static Registry* r = new Registry;
    return *r;
}

constexpr std::string_view CLEAN_STOPPED = " 진행 중이던 정리는 하던 항목을 마치고 멈췄습니다.";
constexpr std::string_view CLEAN_NOT_STOPPED =
    " 진행 중이던 정리가 10초 안에 멈추지 않아 기다리지 않고 끝냅니다.";

}  // namespace

RunningClean::RunningClean(std::shared_ptr<std::atomic<bool>> cancel) : cancel_(std::move(cancel)) {
    Registry& r = registry();
    std::lock_guard lock(r.mu);
    r.cleans.push_back(cancel_);
}

RunningClean::~RunningClean() {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mu);
        for (auto it = r.cleans.begin(); it != r.cleans.end(); ++it) {
            if (*it == cancel_) {
                r.cleans.erase(it);
                break;
            }
        }
    }
    r.cleans_changed.notify_all();
}

bool stop_cleans_and_wait(std::chrono::milliseconds limit) {
    Registry& r = registry();
    std::unique_lock lock(r.mu);
    for (const auto& flag : r.cleans) flag->store(true, std::memory_order_release);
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
    if (ending.clean_was_running) line += ending.clean_stopped ? CLEAN_STOPPED : CLEAN_NOT_STOPPED;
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

void write_stderr_now(std::string_view text) { (void)fixture::write_all(STDERR_FILENO, text); }

int finish(std::string what, std::chrono::milliseconds limit) {
    Ending ending;
    ending.what = std::move(what);
    {
        Registry& r = registry();
        std::lock_guard lock(r.mu);
        ending.clean_was_running = !r.cleans.empty();
    }
    if (ending.clean_was_running) ending.clean_stopped = stop_cleans_and_wait(limit);

    std::vector<std::filesystem::path> dirs;
    Report report;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mu);
        for (const auto& [id, dir] : r.leftovers) dirs.push_back(dir);
        report = r.report;
    }
    // Errors are ignored: there is nothing left to report them to but the
    // same line, and the process ends either way.
    for (const auto& dir : dirs) (void)fixture::remove_tree(dir);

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
