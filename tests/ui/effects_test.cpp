// What the workers send: results, progress through the throttle, failures
// as texts; and the detached, named threads they run on.
#include "ui/effects.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "ui/app_support.hpp"

namespace {

using namespace std::chrono_literals;
using uitest_support::FakeBackend;
using uitest_support::FakeClock;
using uitest_support::Threads;

// Bundles one message channel, a repaint handle and a shared FakeBackend. link() hands a worker
// the sending end, the repaint handle and the backend, and drain() returns what the window side
// has received so far.
struct Link {
    std::pair<ui::MsgChannel::Sender, ui::MsgChannel::Receiver> channel = ui::MsgChannel::make();
    ui::toolkit::RepaintHandle repaint;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();

    ui::WorkerLink link() const { return ui::WorkerLink{channel.first, repaint, backend}; }
    std::vector<app::Msg> drain() { return channel.second.drain(); }
};

// Keeps pointers to the messages whose data holds a T, in order. The pointers point into msgs, so
// msgs must outlive the result.
template <class T>
std::vector<const T*> all_of(const std::vector<app::Msg>& msgs) {
    std::vector<const T*> out;
    for (const auto& m : msgs) {
        if (const auto* p = std::get_if<T>(&m.data)) out.push_back(p);
    }
    return out;
}

// failure_text takes the message of a std::exception, a thrown std::string or a thrown C string.
// It falls back to the unknown text for an empty message, for a thrown type it does not read (the
// int), and for a null exception_ptr.
TEST(Workers, FailureTextIsTheMessageOrTheUnknownText) {
    // Hands the caught exception to failure_text. A thrower that does not throw yields "nothing
    // thrown", which matches no expected text and fails.
    const auto text_of = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return ui::failure_text(std::current_exception());
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(text_of([] { throw std::runtime_error("디스크를 읽지 못했습니다"); }), "디스크를 읽지 못했습니다");
    EXPECT_EQ(text_of([] { throw std::runtime_error(""); }), "알 수 없는 오류");
    EXPECT_EQ(text_of([] { throw std::string("built text"); }), "built text");
    EXPECT_EQ(text_of([] { throw "fixed text"; }), "fixed text");
    EXPECT_EQ(text_of([] { throw 42; }), "알 수 없는 오류");
    EXPECT_EQ(ui::failure_text(nullptr), "알 수 없는 오류");
}

TEST(Workers, AJobThatThrowsSendsJobFailedWithItsText) {
    struct Case {
        std::string name;
        std::function<void(FakeBackend&)> script;
        std::function<void(const ui::WorkerEnv&, ui::WorkerLink, ui::CancelFlag)> start;
        std::string text;
    };
    // A fresh, unset cancel flag for each job, so no case sees another's cancellation.
    const auto flag = [] { return std::make_shared<std::atomic<bool>>(false); };
    const std::vector<Case> cases = {
        {"scan",
         [](FakeBackend& b) {
             b.on_scan = [](const std::atomic<bool>&, const ports::ScanEvents&) -> engine::ScanReport {
                 throw std::runtime_error("scan broke");
             };
         },
         [](const ui::WorkerEnv& env, ui::WorkerLink l, ui::CancelFlag c) { ui::start_scan(env, std::move(l), 4, c); },
         "scan broke"},
        {"clean",
         [](FakeBackend& b) {
             b.on_clean = [](const engine::CleanPlan&, const std::atomic<bool>&,
                             const ports::CleanEvents&) -> engine::CleanReport { throw 7; };
         },
         [](const ui::WorkerEnv& env, ui::WorkerLink l, ui::CancelFlag c) {
             ui::start_clean(env, std::move(l), 4, c, engine::CleanPlan{});
         },
         "알 수 없는 오류"},
        {"large",
         [](FakeBackend& b) {
             b.on_large = [](const std::atomic<bool>&) -> engine::large::LargeScanReport {
                 throw std::logic_error("large broke");
             };
         },
         [](const ui::WorkerEnv& env, ui::WorkerLink l, ui::CancelFlag c) { ui::start_large(env, std::move(l), 4, c); },
         "large broke"},
    };
    // Each case scripts its backend call to throw, then starts the job. Threads records the thread
    // instead of running it, so exactly one is pending until run_all. The only message must be
    // JobFailed for job 4, carrying the case's text; the clean case throws 7 and gets the unknown
    // text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link;
        c.script(*link.backend);
        Threads threads;
        ui::WorkerEnv env;
        env.start_thread = threads.starter();
        c.start(env, link.link(), flag());
        ASSERT_EQ(threads.started.size(), 1U);
        threads.run_all();
        const auto msgs = link.drain();
        ASSERT_EQ(msgs.size(), 1U);
        const auto* failed = std::get_if<app::Msg::JobFailed>(&msgs[0].data);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->job, 4U);
        EXPECT_EQ(failed->message, c.text);
    }
}

TEST(Workers, ResultsCarryTheJobAndTheThreadNamesAreTheTables) {
    Link link;
    Threads threads;
    ui::WorkerEnv env;
    env.start_thread = threads.starter();
    // The count starts at 1, as if the probe had already been counted before start_probe. The
    // probe brings it back to 0 when it finishes.
    auto in_flight = std::make_shared<std::atomic<std::uint32_t>>(1);
    ui::start_scan(env, link.link(), 1, std::make_shared<std::atomic<bool>>(false));
    ui::start_clean(env, link.link(), 2, std::make_shared<std::atomic<bool>>(false), engine::CleanPlan{});
    ui::start_large(env, link.link(), 3, std::make_shared<std::atomic<bool>>(false));
    ui::start_probe(env, link.link(), in_flight);
    // Names are recorded at start, in start order, before any thread runs.
    EXPECT_EQ(threads.names, (std::vector<std::string>{"vorlix-scan", "vorlix-clean", "vorlix-large", "vorlix-probe"}));
    threads.run_all();
    const auto msgs = link.drain();
    // The pending threads run in the order they were started, so the done messages arrive in that
    // order. Each job id comes back in its own message, and the probe's result comes from the
    // FakeBackend's default.
    ASSERT_EQ(msgs.size(), 4U);
    EXPECT_EQ(std::get<app::Msg::ScanDone>(msgs[0].data).job, 1U);
    EXPECT_EQ(std::get<app::Msg::CleanDone>(msgs[1].data).job, 2U);
    EXPECT_EQ(std::get<app::Msg::LargeScanDone>(msgs[2].data).job, 3U);
    EXPECT_EQ(std::get<app::Msg::ProbeDone>(msgs[3].data).fda, engine::FdaStatus::Missing);
    EXPECT_EQ(in_flight->load(), 0U);
}

TEST(Workers, AFailedProbeSendsNothingAndStillLeavesTheCount) {
    struct Case {
        bool throws;
        bool start_fails;
    };
    // A probe that throws and a probe whose thread never starts behave alike. Neither sends a
    // message, both drop the count to 0, and both still schedule a repaint.
    for (const Case& c : {Case{true, false}, Case{false, true}}) {
        Link link;
        link.backend->probe_throws = c.throws;
        Threads threads;
        threads.fail = c.start_fails;
        ui::WorkerEnv env;
        env.start_thread = threads.starter();
        auto in_flight = std::make_shared<std::atomic<std::uint32_t>>(1);
        ui::start_probe(env, link.link(), in_flight);
        threads.run_all();
        EXPECT_TRUE(link.drain().empty());
        EXPECT_EQ(in_flight->load(), 0U);
        EXPECT_TRUE(link.repaint.due().has_value());
    }
}

TEST(Workers, AJobWhoseThreadCannotStartFailsWithTheSystemText) {
    Link link;
    Threads threads;
    threads.fail = true;
    ui::WorkerEnv env;
    env.start_thread = threads.starter();
    // When the thread cannot start, the failure is sent at once; nothing is run, and the message
    // is already there to drain. Its text is a fixed prefix followed by the system's error text
    // and number.
    ui::start_large(env, link.link(), 9, std::make_shared<std::atomic<bool>>(false));
    const auto msgs = link.drain();
    ASSERT_EQ(msgs.size(), 1U);
    const auto& failed = std::get<app::Msg::JobFailed>(msgs[0].data);
    EXPECT_EQ(failed.job, 9U);
    EXPECT_EQ(failed.message, "작업 스레드를 만들지 못했습니다: Resource temporarily unavailable (os error 11)");
}

TEST(Workers, ScanWalkingIsThrottledToOneIn100msAndCategoriesAlwaysPass) {
    Link link;
    FakeClock clock;
    // The clock starts at 0 and only moves by advance. Every time the forwarder reads comes from
    // this clock.
    const auto forward = ui::scan_forwarder(5, link.channel.first, link.repaint, clock.clock());
    const auto c = engine::CategoryId::UserCaches;
    forward(engine::ScanEvent::category_started(c, 0, 23));
    for (int i = 0; i < 50; ++i) {  // 10 ms apart: 0 .. 490 ms
        engine::ScanEvent walking;
        walking.kind = engine::ScanEvent::Kind::Walking;
        walking.entries = static_cast<std::uint64_t>(i);
        forward(walking);
        // The category start at 250 ms does not reset the walking throttle. Walking events go
        // through at 0, 100, 200, 300 and 400 ms, giving 0, 10, 20, 30, 40 entries. If the
        // category start reset it, the fourth would come at 350 ms instead.
        if (i == 25) forward(engine::ScanEvent::category_started(c, 1, 23));
        clock.advance(10ms);
    }
    engine::ScanEvent done;
    done.kind = engine::ScanEvent::Kind::CategoryDone;
    forward(done);
    const auto msgs = link.drain();
    std::vector<std::uint64_t> walked;
    int categories = 0;
    for (const auto* p : all_of<app::Msg::ScanProgress>(msgs)) {
        EXPECT_EQ(p->job, 5U);
        if (p->event.kind == engine::ScanEvent::Kind::Walking) {
            walked.push_back(p->event.entries);
        } else {
            ++categories;
        }
    }
    EXPECT_EQ(walked, (std::vector<std::uint64_t>{0, 10, 20, 30, 40}));
    // Two category starts plus the CategoryDone: every event that is not walking passes, whatever
    // its time.
    EXPECT_EQ(categories, 3);
}

TEST(Workers, CleanForwardsItemsEveryTimeProgressThrottledAndNothingElse) {
    Link link;
    FakeClock clock;
    const auto forward = ui::clean_forwarder(6, link.channel.first, link.repaint, clock.clock());
    using E = engine::CleanEvent;
    // The clock moves only on progress events, so progress k (entries = k) is sent at 30k ms.
    for (int i = 0; i < 3; ++i) {
        forward(E{E::ItemStarted{static_cast<std::uint32_t>(i), 3, engine::ItemId{static_cast<std::uint32_t>(i)}, "~/x"}});
        forward(E{E::ItemAccepted{}});
        forward(E{E::EnteringDir{}});
        for (int p = 0; p < 10; ++p) {  // 30 ms apart
            forward(E{E::Progress{engine::ItemId{0}, static_cast<std::uint64_t>(i * 10 + p), 0}});
            clock.advance(30ms);
        }
        forward(E{E::ItemDone{}});
    }
    const auto msgs = link.drain();
    std::vector<std::size_t> tags;
    std::vector<std::uint64_t> progress;
    for (const auto* p : all_of<app::Msg::CleanProgress>(msgs)) {
        tags.push_back(p->event.data.index());
        if (const auto* pr = std::get_if<E::Progress>(&p->event.data)) progress.push_back(pr->entries);
    }
    EXPECT_EQ(std::count(tags.begin(), tags.end(), 0U), 3);  // ItemStarted
    EXPECT_EQ(std::count(tags.begin(), tags.end(), 4U), 3);  // ItemDone
    EXPECT_EQ(std::count(tags.begin(), tags.end(), 1U), 0);  // ItemAccepted
    EXPECT_EQ(std::count(tags.begin(), tags.end(), 2U), 0);  // EnteringDir
    // A progress event passes once 100 ms have gone since the last one that passed. That gives k =
    // 0 (0 ms), 4 (120 ms), 8 (240 ms) and so on up to 28 (840 ms). Item starts and ends do not
    // reset the throttle: k = 10 at 300 ms is only 60 ms after k = 8, so it is dropped.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{0, 4, 8, 12, 16, 20, 24, 28}));
}

TEST(Workers, SendingToAWindowThatIsGoneDropsTheMessageWithoutARepaint) {
    Link link;
    // With the receiving end closed, the send has nowhere to go.
    link.channel.second.close();
    ui::send_to_window(link.channel.first, link.repaint, app::Msg::Stop{});
    EXPECT_FALSE(link.repaint.due().has_value());
}

TEST(Threads, NamesAreCutToWhatLinuxKeeps) {
    struct Case {
        std::string name;
        std::string kept;
    };
    // Linux keeps 15 bytes of a thread name. In "vorlix-검사-스레드", "vorlix-검사-" is 14 bytes, and the
    // next 3-byte character would reach 17, so the cut falls at 14. A name of exactly 15 bytes, or
    // an empty one, is kept as it is.
    for (const Case& c : {Case{"vorlix-scan", "vorlix-scan"}, Case{"vorlix-apps-probe", "vorlix-apps-pro"},
                          Case{"123456789012345", "123456789012345"},
                          Case{"vorlix-검사-스레드", "vorlix-검사-"},  // never half a character
                          Case{"", ""}}) {
        EXPECT_EQ(ui::thread_name_for_system(c.name), c.kept) << c.name;
        EXPECT_LE(ui::thread_name_for_system(c.name).size(), 15U);
    }
}

TEST(Threads, ADetachedThreadRunsUnderItsName) {
    std::mutex mu;
    std::condition_variable cv;
    std::string seen;
    bool done = false;
    // Each thread reads its own name and signals under the mutex. The loop waits for that signal
    // before starting the next thread, so seen always belongs to the current name. The long name
    // must come back cut the same way thread_name_for_system cuts it.
    for (const std::string name : {"vorlix-apps-probe", "vorlix-scan"}) {
        done = false;
        auto started = ui::start_detached_thread(name, [&] {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            std::lock_guard lock(mu);
            seen = buf;
            done = true;
            cv.notify_all();
        });
        ASSERT_TRUE(started.has_value());
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return done; });
        EXPECT_EQ(seen, ui::thread_name_for_system(name));
    }
}

}  // namespace
