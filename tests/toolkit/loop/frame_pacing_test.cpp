// The frame pacing of the runner and the repaint handle, without a window.
#include "ui/toolkit/loop/runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/quit_guard.hpp"
#include "ui/run.hpp"

namespace {

using ui::toolkit::loop::FramePacer;

TEST(FramePacer, DrawsAfterEventsAndRequestsButNeverFasterThan120PerSecond) {
    struct Step {
        double now;
        std::optional<double> due;
        bool event;
        bool draws;
        std::optional<double> wait;  // none: wait for an event
        bool changed = false;        // what the frame drawn here showed
    };
    const double gap = FramePacer::MIN_INTERVAL;
    const std::vector<Step> steps = {
        {0.0, std::nullopt, false, true, 0.0, true},  // the first frames are drawn at once
        {0.001, std::nullopt, false, false, gap - 0.001},
        {gap, std::nullopt, false, true, 0.0, true},
        {2 * gap, std::nullopt, false, true, 0.0},            // the change settles here
        {3 * gap, std::nullopt, false, false, std::nullopt},  // settled: sleep until an event
        {1.0, 1.0, false, true, 0.0},                         // a due request
        {1.001, 1.001, false, false, gap - 0.001},            // asked again at once: capped
        {1.0 + gap, 1.001, false, true, 0.0},
        {2.0, 2.5, false, false, 0.5},                        // a later request: sleep until then
        {2.1, std::nullopt, true, true, 0.0},                 // an input event that changes nothing
        {2.1 + gap, std::nullopt, false, true, 0.0},          // the frame in which hover settles
        {2.1 + 2 * gap, std::nullopt, false, false, std::nullopt},
    };
    FramePacer pacer;
    int frames = 0;
    for (const Step& s : steps) {
        if (s.event) pacer.note_event();
        const auto wait = pacer.wait_for(s.now, s.due);
        ASSERT_EQ(wait.has_value(), s.wait.has_value()) << "at " << s.now;
        if (wait) {
            EXPECT_NEAR(*wait, *s.wait, 1e-9) << "at " << s.now;
        }
        EXPECT_EQ(pacer.should_draw(s.now, s.due), s.draws) << "at " << s.now;
        if (s.draws) {
            pacer.drew(s.now, s.changed);
            ++frames;
        }
    }
    EXPECT_EQ(frames, 7);
}

// After an event frames go on while what they show changes, one more each
// time, and stop at the first that shows the same; a frame that changes
// every time (a caret, an animation) stops after a few all the same. A
// window ImGui measures first asks for the frame that shows it. The pointer
// only moving asks for the frame that sees it alone, unless that frame
// changed what is shown or hovered.
TEST(FramePacer, FramesFollowAnEventWhileTheyChangeAndNoFurtherThanTheCap) {
    struct Case {
        const char* name;
        int changing;  // how many frames after the event show a change
        bool unsettled_first;
        int frames;
        bool pointer_moved = false;  // the event: only the pointer moved
    };
    const Case cases[] = {
        {"nothing changes", 0, false, FramePacer::FRAMES_AFTER_EVENT},
        {"one change", 1, false, FramePacer::FRAMES_AFTER_EVENT},
        {"three changes", 3, false, 4},
        {"changes every frame", 1000, false, FramePacer::MAX_FRAMES_AFTER_EVENT},
        {"nothing changes, a window appears", 0, true, FramePacer::FRAMES_AFTER_EVENT},
        {"the pointer moves over nothing", 0, false, 1, true},
        {"the pointer moves onto a row", 1, false, 2, true},
        {"the pointer moves, hover changes, nothing shown changes", 0, true, 2, true},
        {"the pointer moves, three changes", 3, false, 4, true},
        {"the pointer moves, changes every frame", 1000, false, FramePacer::MAX_FRAMES_AFTER_EVENT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer;
        double now = 0.0;
        while (pacer.should_draw(now, std::nullopt)) {  // the first frames settle
            pacer.drew(now, false);
            now += 1.0;
        }
        now += 10.0;
        if (c.pointer_moved) {
            pacer.note_pointer_moved();
        } else {
            pacer.note_event();
        }
        int frames = 0;
        while (pacer.should_draw(now, std::nullopt) && frames < 100) {
            if (frames == 0 && c.unsettled_first) pacer.note_unsettled();
            pacer.drew(now, frames < c.changing);
            ++frames;
            now += 1.0;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_FALSE(pacer.wait_for(now, std::nullopt).has_value());
    }
}

// A pointer reporting 100 moves a second over a 60 Hz screen costs the
// frames the screen shows, not one a move; keys, buttons and the wheel are
// not held back by it.
TEST(FramePacer, FramesOwedOnlyToThePointerComeAtTheScreensRefresh) {
    struct Case {
        const char* name;
        double hz;
        double interval;  // between frames owed to the pointer alone
    };
    const Case cases[] = {
        {"a 60 Hz screen", 60.0, 1.0 / 60.0},
        {"a 75 Hz screen", 75.0, 1.0 / 75.0},
        {"a refresh that cannot be read", 0.0, 1.0 / FramePacer::DEFAULT_REFRESH_HZ},
        {"a screen faster than the cap", 240.0, FramePacer::MIN_INTERVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer;
        pacer.set_refresh_rate(c.hz);
        double now = 0.0;
        while (pacer.should_draw(now, std::nullopt)) {  // the first frames settle
            pacer.drew(now, false);
            now += 1.0;
        }
        // Moves 10 ms apart; each frame drawn as soon as the pacer allows.
        std::vector<double> drawn;
        for (int k = 0; k < 100; ++k) {
            const double t = now + 0.010 * k;
            pacer.note_pointer_moved();
            if (pacer.should_draw(t, std::nullopt)) {
                pacer.drew(t, false);
                drawn.push_back(t);
            }
        }
        ASSERT_GE(drawn.size(), 2U);
        for (std::size_t k = 1; k < drawn.size(); ++k) EXPECT_GE(drawn[k] - drawn[k - 1], c.interval - 1e-9);
        // Whatever waits is drawn once the interval is over.
        const double last = drawn.back();
        pacer.note_pointer_moved();
        const auto wait = pacer.wait_for(last + 0.001, std::nullopt);
        ASSERT_TRUE(wait.has_value());
        EXPECT_NEAR(*wait, c.interval - 0.001, 1e-9);
        // A key right after a pointer frame waits only the shortest interval.
        pacer.note_event();
        EXPECT_FALSE(pacer.should_draw(last + FramePacer::MIN_INTERVAL * 0.5, std::nullopt));
        EXPECT_TRUE(pacer.should_draw(last + FramePacer::MIN_INTERVAL, std::nullopt));
        // As does a requested repaint.
        FramePacer requested;
        requested.set_refresh_rate(c.hz);
        requested.drew(0.0, false);
        requested.drew(0.0, false);
        requested.note_pointer_moved();
        EXPECT_TRUE(requested.should_draw(FramePacer::MIN_INTERVAL, FramePacer::MIN_INTERVAL));
    }
}

TEST(FramePacer, AWindowThatIsMeasuredFirstGetsTheFrameThatShowsIt) {
    FramePacer pacer;
    double now = 0.0;
    while (pacer.should_draw(now, std::nullopt)) {
        pacer.drew(now, false);
        now += 1.0;
    }
    // A requested frame (no event) opens a window that is shown only on the next.
    ASSERT_TRUE(pacer.should_draw(now, now));
    pacer.note_unsettled();
    pacer.drew(now, false);
    now += 1.0;
    EXPECT_TRUE(pacer.should_draw(now, std::nullopt));
    pacer.drew(now, false);
    EXPECT_FALSE(pacer.wait_for(now + 1.0, std::nullopt).has_value());
}

// Moves over nothing on a 60 Hz screen: a frame each, but no more than the
// screen shows (60 a second); moves that came together (several between
// two frames) are one frame.
TEST(FramePacer, APointerMovingOverNothingCostsAtMostOneFrameAMove) {
    struct Case {
        const char* name;
        double every;    // seconds between moves
        int per_batch;   // moves seen together
        int min_frames;  // over one second
        int max_frames;
    };
    const Case cases[] = {
        {"50 moves a second", 0.02, 1, 48, 50},
        {"100 moves a second", 0.01, 1, 55, 61},
        {"faster than the frame cap", 0.002, 1, 55, 61},
        {"ten moves at a time", 0.05, 10, 19, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePacer pacer;
        pacer.set_refresh_rate(60.0);
        double now = 0.0;
        while (pacer.should_draw(now, std::nullopt)) {
            pacer.drew(now, false);
            now += 1.0;
        }
        const double start = now + 10.0;
        int frames = 0;
        int moves = 0;
        double next_move = start;
        for (now = start; now < start + 1.0; now += 0.0005) {
            if (now >= next_move) {
                for (int k = 0; k < c.per_batch; ++k) pacer.note_pointer_moved();
                moves += c.per_batch;
                next_move += c.every;
            }
            if (pacer.should_draw(now, std::nullopt)) {
                pacer.drew(now, false);
                ++frames;
            }
        }
        EXPECT_LE(frames, c.max_frames);
        EXPECT_LE(frames, moves);
        EXPECT_GE(frames, c.min_frames);
    }
}

TEST(FramePacer, AStepThatAlwaysAsksForARepaintIsHeldNear120PerSecond) {
    FramePacer pacer;
    int frames = 0;
    for (double now = 0.0; now < 1.0; now += 0.0005) {  // a busy loop asking every time
        if (pacer.should_draw(now, now)) {
            pacer.drew(now, true);
            ++frames;
        }
    }
    EXPECT_LE(frames, 121);
    EXPECT_GE(frames, 100);
}

TEST(RepaintHandle, RequestsFromAnyThreadWakeUntilDetachedThenAreSilent) {
    ui::toolkit::RepaintHandle handle;
    std::atomic<int> wakes{0};
    handle.request();  // before a window: recorded, nobody to wake
    EXPECT_EQ(wakes.load(), 0);
    handle.attach([&] { ++wakes; });
    std::thread worker([copy = handle] { copy.request_after(0.5); copy.request(); });
    worker.join();
    EXPECT_EQ(wakes.load(), 2);
    handle.satisfy(std::chrono::steady_clock::now());
    EXPECT_FALSE(handle.due().has_value());
    handle.request_after(10.0);
    ASSERT_TRUE(handle.due().has_value());
    handle.satisfy(std::chrono::steady_clock::now());
    EXPECT_TRUE(handle.due().has_value());  // a later request outlives an earlier frame
    handle.detach();
    std::thread late([copy = handle] { copy.request(); copy.request_quit(); });
    late.join();
    EXPECT_EQ(wakes.load(), 3);  // the two before and the later request; none after detach
    EXPECT_TRUE(handle.take_quit_request());
    EXPECT_FALSE(handle.take_quit_request());
}

// Ctrl+Q and a relaunch's terminate request ask the quit guard: a hook that
// refuses keeps the window open.
TEST(QuitRequests, AskTheQuitGuardsHook) {
    const ui::RunHooks hooks = ui::system_hooks();
    ASSERT_TRUE(hooks.may_quit);
    bool refuse = true;
    int asked = 0;
    ASSERT_TRUE(platform::install_quit_guard([&] {
                    ++asked;
                    return refuse;
                }).has_value());
    EXPECT_FALSE(hooks.may_quit());
    refuse = false;
    EXPECT_TRUE(hooks.may_quit());
    EXPECT_EQ(asked, 2);
    platform::clear_quit_hook();
    EXPECT_TRUE(hooks.may_quit());
    EXPECT_EQ(asked, 2);
}

TEST(WindowOptions, SizeAndMinimum) {
    const auto o = ui::window_options("Vorlix — 시험용 홈");
    EXPECT_EQ(o.title, "Vorlix — 시험용 홈");
    EXPECT_EQ(o.width, 960);
    EXPECT_EQ(o.height, 640);
    EXPECT_EQ(o.min_width, 760);
    EXPECT_EQ(o.min_height, 520);
}

TEST(RunOutcome, ASelfTestRunEndsWithItsOutcomeOrAFailureWhenClosedEarly) {
    EXPECT_EQ(ui::outcome_of_run(false, std::nullopt), ui::RunOutcome::closed());
    EXPECT_EQ(ui::outcome_of_run(false, ui::RunOutcome::failed("x")), ui::RunOutcome::closed());
    EXPECT_EQ(ui::outcome_of_run(true, ui::RunOutcome::passed()), ui::RunOutcome::passed());
    EXPECT_EQ(ui::outcome_of_run(true, ui::RunOutcome::timed_out()), ui::RunOutcome::timed_out());
    EXPECT_EQ(ui::outcome_of_run(true, std::nullopt),
              ui::RunOutcome::failed("자체 검사가 끝나기 전에 창이 닫혔습니다"));
}

}  // namespace
