// The window commands with two seams that only the tests use, so that a
// fault can be sent at an exact point:
//   VORLIX_SEAM_HOLD_MARKER=<path>: the temporary-home maker stops once its
//     directory exists, creates <path> and waits (at most 10 s) until a
//     termination signal has come;
//   VORLIX_SEAM_SLOW_CLEAN=<path>: the clean's first entry takes 2 s longer;
//     <path> is created when it begins, and every item started and done is
//     logged, one a line, to <path>.log.
//   VORLIX_SEAM_HOLD_INSIDE=<path>: the remover is held inside a directory
//     item, right after a removal that left other names in its directory,
//     until the clean is told to stop (at most 20 s); <path> is created when
//     it is held. The test home's entries (relative to it, one a line) are
//     written to <path>.before as the clean begins and to <path>.after once
//     the engine has returned, before the home is removed; each item done is
//     logged to <path>.log as its status and display path, one a line.
// Arguments: "demo" or "uitest".
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "cli/ui_self_test.hpp"
#include "cli/window.hpp"

namespace {

using namespace std::chrono_literals;

void create_marker(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// The engine's backend, every call passed on; a seam changes the clean.
class PassingBackend : public ports::Backend {
public:
    PassingBackend(std::shared_ptr<ports::Backend> inner, std::string marker)
        : inner_(std::move(inner)), marker_(std::move(marker)) {}

    engine::HomeKind home_kind() const override { return inner_->home_kind(); }
    engine::Origin origin() const override { return inner_->origin(); }
    bool is_dry_run() const override { return inner_->is_dry_run(); }
    ports::ProbeResult probe() const override { return inner_->probe(); }
    engine::ScanReport scan(const std::atomic<bool>& cancel, const ports::ScanEvents& progress) const override {
        return inner_->scan(cancel, progress);
    }
    engine::large::LargeScanReport scan_large(const std::atomic<bool>& cancel) const override {
        return inner_->scan_large(cancel);
    }

protected:
    std::shared_ptr<ports::Backend> inner_;
    std::string marker_;
};

// The engine's backend with the first clean entry held and every item logged.
class SlowCleanBackend final : public PassingBackend {
public:
    using PassingBackend::PassingBackend;

    engine::CleanReport clean(const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                              const ports::CleanEvents& events) const override {
        auto held = std::make_shared<bool>(false);
        const std::string log_path = marker_ + ".log";
        const ports::CleanEvents logged = [&, held, log_path](engine::CleanEvent event) {
            using E = engine::CleanEvent;
            std::string line;
            if (const auto* s = std::get_if<E::ItemStarted>(&event.data)) line = "started " + std::to_string(s->item.value);
            if (const auto* d = std::get_if<E::ItemDone>(&event.data)) {
                line = "done " + std::to_string(d->item.value) + " " + std::string(engine::item_status_name(d->status.kind));
            }
            if (!line.empty()) {
                if (std::FILE* f = std::fopen(log_path.c_str(), "a")) {
                    std::fprintf(f, "%s\n", line.c_str());
                    std::fclose(f);
                }
            }
            if (std::holds_alternative<E::ItemStarted>(event.data) && !*held) {
                *held = true;
                create_marker(marker_);
                std::this_thread::sleep_for(2s);
            }
            if (events) events(std::move(event));
        };
        return inner_->clean(plan, cancel, logged);
    }
};

// The remover held inside an item: armed while a directory item is being
// removed, it holds once, after an unlink that left names to come.
struct HoldInside {
    std::string marker;
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<bool> armed{false};
    std::atomic<bool> held{false};
};
HoldInside* g_hold = nullptr;

// Names still in the directory (those the remover has yet to come to).
int names_left(int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return 0;
    }
    int n = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") ++n;
    }
    ::closedir(d);
    return n;
}

// The test home: the directory of the marker file, the shallowest under
// the temporary directory.
std::filesystem::path test_home() {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ec;
    fs::path best;
    for (fs::recursive_directory_iterator it(tmp != nullptr ? tmp : "/tmp", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == ".vorlix-fixture" &&
            (best.empty() || it->path().parent_path().native().size() < best.native().size())) {
            best = it->path().parent_path();
        }
    }
    return best;
}

void write_entries(const std::filesystem::path& home, const std::string& path) {
    namespace fs = std::filesystem;
    std::vector<std::string> lines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        lines.push_back(fs::relative(it->path(), home).string());
    }
    std::sort(lines.begin(), lines.end());
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        for (const auto& line : lines) std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The engine's backend with the remover held inside an item.
class HoldInsideBackend final : public PassingBackend {
public:
    using PassingBackend::PassingBackend;

    engine::CleanReport clean(const engine::CleanPlan& plan, const std::atomic<bool>& cancel,
                              const ports::CleanEvents& events) const override {
        const std::filesystem::path home = test_home();
        write_entries(home, marker_ + ".before");
        static HoldInside hold;
        hold.marker = marker_;
        hold.cancel = &cancel;
        g_hold = &hold;
        auto paths = std::make_shared<std::map<std::uint32_t, std::string>>();
        const std::string log_path = marker_ + ".log";
        const ports::CleanEvents watched = [&events, paths, log_path](engine::CleanEvent event) {
            using E = engine::CleanEvent;
            if (const auto* s = std::get_if<E::ItemStarted>(&event.data)) (*paths)[s->item.value] = s->display_path;
            if (const auto* d = std::get_if<E::ItemDone>(&event.data)) {
                if (std::FILE* f = std::fopen(log_path.c_str(), "a")) {
                    std::fprintf(f, "%s %s\n", std::string(engine::item_status_name(d->status.kind)).c_str(),
                                 (*paths)[d->item.value].c_str());
                    std::fclose(f);
                }
            }
            // The remover enters an item's directory (depth 0) only in a
            // directory item; the item's end disarms.
            if (const auto* d = std::get_if<E::EnteringDir>(&event.data)) {
                if (d->depth == 0 && !g_hold->held.load()) g_hold->armed.store(true);
            }
            if (std::holds_alternative<E::ItemDone>(event.data)) g_hold->armed.store(false);
            if (events) events(std::move(event));
        };
        engine::CleanReport report = inner_->clean(plan, cancel, watched);
        g_hold = nullptr;
        write_entries(home, marker_ + ".after");
        return report;
    }
};

// The window run with the engine's backend inside a seam's.
template <class Seam>
void run_through(cli::WindowPorts& ports, const std::string& marker) {
    ports.run = [run = ports.run, marker](std::shared_ptr<ports::Backend> backend,
                                          std::unique_ptr<ports::Services> services, ui::RunConfig config) {
        return run(std::make_shared<Seam>(std::move(backend), marker), std::move(services), std::move(config));
    };
}

}  // namespace

// The engine's removals by name call this around each unlinkat.
extern "C" void vorlix_test_around_unlink(int dir, const char*, bool, bool done) {
    HoldInside* hold = g_hold;
    if (hold == nullptr || !done || !hold->armed.load() || names_left(dir) == 0) return;
    if (hold->held.exchange(true)) return;
    hold->armed.store(false);
    create_marker(hold->marker);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!hold->cancel->load(std::memory_order_acquire) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(2ms);
    }
}

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string_view what = argc > 1 ? argv[1] : "";

    if (const char* marker = std::getenv("VORLIX_SEAM_HOLD_MARKER")) {
        cli::set_temp_dir_made_hook([path = std::string(marker)](const std::filesystem::path&,
                                                                 const std::function<bool()>& stop) {
            create_marker(path);
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (!(stop && stop()) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        });
    }

    cli::WindowPorts ports = cli::system_window_ports();
    if (const char* marker = std::getenv("VORLIX_SEAM_SLOW_CLEAN")) run_through<SlowCleanBackend>(ports, marker);
    if (const char* marker = std::getenv("VORLIX_SEAM_HOLD_INSIDE")) run_through<HoldInsideBackend>(ports, marker);

    int status = 2;
    if (what == "demo") {
        status = cli::run_demo(cli::command::Demo{}, ports);
    } else if (what == "uitest") {
        status = cli::run_ui_self_test(cli::command::UiSelfTest{}, ports);
    }
    // As the program itself ends after a window: detached workers never run
    // under static destructors.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
