// The window commands with two seams that only the tests use, so that a
// fault can be sent at an exact point:
//   VORLIX_SEAM_HOLD_MARKER=<path>: the temporary-home maker stops once its
//     directory exists, creates <path> and waits (at most 10 s) until a
//     termination signal has come;
//   VORLIX_SEAM_SLOW_CLEAN=<path>: the clean's first entry takes 2 s longer;
//     <path> is created when it begins, and every item started and done is
//     logged, one a line, to <path>.log.
// Arguments: "demo" or "uitest".
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "cli/ui_self_test.hpp"
#include "cli/window.hpp"

namespace {

using namespace std::chrono_literals;

void create_marker(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

// The engine's backend with the first clean entry held and every item logged.
class SlowCleanBackend final : public ports::Backend {
public:
    SlowCleanBackend(std::shared_ptr<ports::Backend> inner, std::string marker)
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

private:
    std::shared_ptr<ports::Backend> inner_;
    std::string marker_;
};

}  // namespace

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
    if (const char* marker = std::getenv("VORLIX_SEAM_SLOW_CLEAN")) {
        ports.run = [run = ports.run, path = std::string(marker)](std::shared_ptr<ports::Backend> backend,
                                                                  std::unique_ptr<ports::Services> services,
                                                                  ui::RunConfig config) {
            return run(std::make_shared<SlowCleanBackend>(std::move(backend), path), std::move(services),
                       std::move(config));
        };
    }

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
