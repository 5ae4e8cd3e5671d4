// Worker threads and what they send.
#include "ui/effects.hpp"

#include <pthread.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "ports/services.hpp"
#include "ui/sudden_end.hpp"

namespace ui {

std::string thread_name_for_system(std::string_view name) {
    constexpr std::size_t LIMIT = 15;  // Linux keeps 16 bytes with the terminating zero
    if (name.size() <= LIMIT) return std::string(name);
    std::size_t cut = LIMIT;
    // Back up over continuation bytes so that no character is cut in half.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

std::expected<void, std::string> start_detached_thread(std::string_view name, Body body) {
    try {
        std::thread t([system_name = thread_name_for_system(name), body = std::move(body)]() mutable {
            // Best effort: an unnamed thread works the same.
            (void)pthread_setname_np(pthread_self(), system_name.c_str());
            body();
        });
        t.detach();
        return {};
    } catch (const std::system_error& e) {
        // The closure (and whatever it owns) was released with the failed start.
        return std::unexpected(ports::IoError::os(e.code().value()).display_text());
    } catch (const std::bad_alloc&) {
        // Out of memory for the thread's state: a failed start like any other,
        // never an exception out of the frame.
        return std::unexpected(ports::IoError::os(ENOMEM).display_text());
    }
}

void send_to_window(const MsgChannel::Sender& tx, const toolkit::RepaintHandle& repaint, app::Msg msg) {
    if (tx.send(std::move(msg))) repaint.request();
}

std::string failure_text(const std::exception_ptr& failure) {
    std::string text;
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text = e.what() != nullptr ? e.what() : "";
    } catch (const std::string& s) {
        text = s;
    } catch (const char* s) {
        text = s != nullptr ? s : "";
    } catch (...) {
    }
    return text.empty() ? std::string(UNKNOWN_FAILURE) : text;
}

std::string thread_failed_text(std::string_view system_text) {
    std::string out(THREAD_FAILED.substr(0, THREAD_FAILED.find("{}")));
    out += system_text;
    return out;
}

bool Throttle::admit() {
    const auto now = clock_();
    if (last_ && now - *last_ < EVERY) return false;
    last_ = now;
    return true;
}

ports::ScanEvents scan_forwarder(app::JobId job, MsgChannel::Sender tx, toolkit::RepaintHandle repaint,
                                 MonotonicClock clock) {
    auto throttle = std::make_shared<Throttle>(std::move(clock));
    return [job, tx = std::move(tx), repaint = std::move(repaint), throttle](engine::ScanEvent event) {
        if (event.kind == engine::ScanEvent::Kind::Walking && !throttle->admit()) return;
        send_to_window(tx, repaint, app::Msg::ScanProgress{job, event});
    };
}

ports::CleanEvents clean_forwarder(app::JobId job, MsgChannel::Sender tx, toolkit::RepaintHandle repaint,
                                   MonotonicClock clock) {
    auto throttle = std::make_shared<Throttle>(std::move(clock));
    return [job, tx = std::move(tx), repaint = std::move(repaint), throttle](engine::CleanEvent event) {
        using E = engine::CleanEvent;
        if (std::holds_alternative<E::ItemAccepted>(event.data) || std::holds_alternative<E::EnteringDir>(event.data)) {
            return;
        }
        if (std::holds_alternative<E::Progress>(event.data) && !throttle->admit()) return;
        send_to_window(tx, repaint, app::Msg::CleanProgress{job, std::move(event)});
    };
}

namespace {

// Runs a job's backend call; any failure that escapes it becomes
// Msg::JobFailed and never reaches the thread's end.
template <class Work>
void run_job(const WorkerLink& link, app::JobId job, Work&& work) {
    std::optional<app::Msg> result;
    try {
        result.emplace(work());
    } catch (...) {
        std::string text = failure_text(std::current_exception());
        result.emplace(app::Msg::JobFailed{job, std::move(text)});
    }
    send_to_window(link.tx, link.repaint, std::move(*result));
}

void start_job(const WorkerEnv& env, std::string_view name, WorkerLink link, app::JobId job, Body body) {
    if (auto started = env.start_thread(name, std::move(body)); !started) {
        send_to_window(link.tx, link.repaint, app::Msg::JobFailed{job, thread_failed_text(started.error())});
    }
}

// Takes a probe off the in-flight count when the probe's closure is
// released: after its work, after a failure, or unstarted.
class ProbeGuard {
public:
    ProbeGuard(std::shared_ptr<std::atomic<std::uint32_t>> count, toolkit::RepaintHandle repaint)
        : count_(std::move(count)), repaint_(std::move(repaint)) {}
    ProbeGuard(ProbeGuard&& o) noexcept : count_(std::move(o.count_)), repaint_(o.repaint_) {}
    ProbeGuard(const ProbeGuard&) = delete;
    ProbeGuard& operator=(const ProbeGuard&) = delete;
    ProbeGuard& operator=(ProbeGuard&&) = delete;
    ~ProbeGuard() {
        if (!count_) return;
        count_->fetch_sub(1, std::memory_order_acq_rel);
        repaint_.request();
    }

private:
    std::shared_ptr<std::atomic<std::uint32_t>> count_;
    toolkit::RepaintHandle repaint_;
};

}  // namespace

void start_scan(const WorkerEnv& env, WorkerLink link, app::JobId job, CancelFlag cancel) {
    auto events = scan_forwarder(job, link.tx, link.repaint, env.clock);
    Body body = [link, job, cancel = std::move(cancel), events = std::move(events)]() {
        run_job(link, job, [&] { return app::Msg::ScanDone{job, link.backend->scan(*cancel, events)}; });
    };
    start_job(env, SCAN_THREAD, std::move(link), job, std::move(body));
}

void start_clean(const WorkerEnv& env, WorkerLink link, app::JobId job, CancelFlag cancel, engine::CleanPlan plan) {
    auto events = clean_forwarder(job, link.tx, link.repaint, env.clock);
    // Known to an ending of the process from the moment it is started until
    // the engine has returned (or the thread failed to start), so that it is
    // stopped and waited for, and its report names the item the stop left
    // partly removed.
    auto running = std::make_unique<sudden_end::RunningClean>(cancel);
    Body body = [link, job, cancel = std::move(cancel), events = std::move(events), plan = std::move(plan),
                 running = std::move(running)]() mutable {
        run_job(link, job, [&] {
            sudden_end::RunningClean& clean = *running;
            const ports::CleanEvents told = [&clean, &events](engine::CleanEvent event) {
                using E = engine::CleanEvent;
                if (const auto* s = std::get_if<E::ItemStarted>(&event.data)) {
                    clean.item_started(s->item.value, s->display_path);
                } else if (const auto* d = std::get_if<E::ItemDone>(&event.data)) {
                    clean.item_done(d->item.value, d->status.kind == engine::ItemStatus::Kind::PartiallyRemoved);
                }
                events(std::move(event));
            };
            app::Msg done = app::Msg::CleanDone{job, link.backend->clean(plan, *cancel, told)};
            running.reset();
            return done;
        });
        running.reset();
    };
    start_job(env, CLEAN_THREAD, std::move(link), job, std::move(body));
}

void start_large(const WorkerEnv& env, WorkerLink link, app::JobId job, CancelFlag cancel) {
    Body body = [link, job, cancel = std::move(cancel)]() {
        run_job(link, job, [&] { return app::Msg::LargeScanDone{job, link.backend->scan_large(*cancel)}; });
    };
    start_job(env, LARGE_THREAD, std::move(link), job, std::move(body));
}

void start_probe(const WorkerEnv& env, WorkerLink link, std::shared_ptr<std::atomic<std::uint32_t>> in_flight) {
    Body body = [link, guard = ProbeGuard(std::move(in_flight), link.repaint)]() {
        std::optional<ports::ProbeResult> result;
        try {
            result = link.backend->probe();
        } catch (...) {
            // A probe that fails reports nothing; the access state stays.
        }
        if (result) send_to_window(link.tx, link.repaint, app::Msg::ProbeDone{result->fda, result->volume});
        // The guard goes with the closure, after the result is in the channel.
    };
    // A probe whose thread cannot start sends nothing; its guard goes with
    // the unstarted closure.
    (void)env.start_thread(PROBE_THREAD, std::move(body));
}

}  // namespace ui
