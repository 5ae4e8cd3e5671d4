// The window's input queue: every press, repeat and release reaches ImGui in
// its own frame, in the order typed, under the modifiers it was typed with,
// and ImGui reads each as the user made it.
#include "ui/toolkit/loop/input_queue.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ui/toolkit/context.hpp"
#include "ui/toolkit/headless.hpp"

// An event as a failure shows it.
namespace ui::toolkit::loop {
// Google Test finds PrintTo by argument-dependent lookup, so it must sit in the same namespace as
// InputEvent. Kind and action print as their integer values, so a failure reads like "0:258:0/1",
// which is kind, code, action and modifiers.
void PrintTo(const InputEvent& e, std::ostream* os) {
    *os << static_cast<int>(e.kind) << ":" << e.code << ":" << static_cast<int>(e.action) << "/" << e.mods;
    // A place is printed only when x or y is nonzero, which keeps key and button events short. A
    // move that lands exactly at 0,0 therefore prints with no place.
    if (e.x != 0.0 || e.y != 0.0) *os << "@" << e.x << "," << e.y;
}
}  // namespace ui::toolkit::loop

namespace {

using ui::toolkit::loop::InputAction;
using ui::toolkit::loop::InputEvent;
using ui::toolkit::loop::InputFrame;
using ui::toolkit::loop::InputQueue;
using Kind = InputEvent::Kind;

// Single letters for the three actions keep the case tables below on one line each. P is a press,
// T is a repeat and R is a release.
constexpr InputAction P = InputAction::Press;
constexpr InputAction T = InputAction::Repeat;
constexpr InputAction R = InputAction::Release;
// These are GLFW's own modifier bits and key codes, so Steps can be fed straight to the queue's
// GLFW-shaped entry points.
constexpr int SHIFT = GLFW_MOD_SHIFT;
constexpr int CTRL = GLFW_MOD_CONTROL;
constexpr int TAB = GLFW_KEY_TAB;
constexpr int SPACE = GLFW_KEY_SPACE;
constexpr int LSHIFT = GLFW_KEY_LEFT_SHIFT;
constexpr int RSHIFT = GLFW_KEY_RIGHT_SHIFT;
constexpr int A = GLFW_KEY_A;

// An event as the window's callbacks pass it on, and as the queue hands it
// out (with the modifiers in force for it).
struct Step {
    Kind kind;
    int code;
    InputAction action;
    // This is what the key and button callbacks pass to the queue. For a modifier key it differs
    // from the modifiers in force: GLFW reports Shift's own press without the Shift bit and its
    // release with it.
    int mods_given;  // as GLFW reports it
    // This is what the queue is expected to attach to the event it hands out, and what event_of
    // copies into the expected event.
    int mods;        // in force for the event
    // For a Move these are the pointer's place. For a Wheel only y is set, as the vertical turn.
    double x = 0.0;  // a move's place, the wheel's turn
    double y = 0.0;
};

// The full form is needed only for modifier keys, whose reported and effective modifiers differ.
// For example, key(LSHIFT, P, 0, SHIFT) is a Shift press reported as 0 that leaves Shift held.
Step key(int k, InputAction a, int given, int mods) { return {Kind::Key, k, a, given, mods}; }
// For any other key the reported modifiers are the ones in force.
Step key(int k, InputAction a, int mods = 0) { return key(k, a, mods, mods); }
// A character carries no GLFW modifiers and is always a Press. The mods argument is what the queue
// should give it, which is the modifiers of the key before it.
Step chr(char32_t c, int mods = 0) { return {Kind::Char, static_cast<int>(c), P, 0, mods}; }
Step btn(int b, InputAction a, int mods = 0) { return {Kind::Button, b, a, mods, mods}; }
// The pointer, the wheel and the focus, under the modifiers in force.
Step mv(double x, double y, int mods = 0) { return {Kind::Move, 0, P, 0, mods, x, y}; }
// This helper only turns the wheel vertically: the horizontal turn stays 0.
Step whl(double y, int mods = 0) { return {Kind::Wheel, 0, P, 0, mods, 0.0, y}; }
// Inside and focused are carried in code as 1 or 0, which is how put and event_of read them back.
Step ent(bool inside, int mods = 0) { return {Kind::Enter, inside ? 1 : 0, P, 0, mods}; }
Step foc(bool focused, int mods = 0) { return {Kind::Focus, focused ? 1 : 0, P, 0, mods}; }

// The step reaches the queue through the same call a window callback would make. Keys and buttons
// get mods_given, never mods, because working out the modifiers in force is the queue's job.
// Characters, moves, the wheel, enter and focus pass no modifiers at all.
void put(InputQueue& q, const Step& s) {
    switch (s.kind) {
        case Kind::Key:
            q.key(s.code, s.action, s.mods_given);
            break;
        case Kind::Char:
            // code holds the character's code point, which the queue takes as unsigned.
            q.character(static_cast<unsigned int>(s.code));
            break;
        case Kind::Button:
            q.button(s.code, s.action, s.mods_given);
            break;
        case Kind::Wheel:
            q.wheel(s.x, s.y);
            break;
        case Kind::Move:
            q.move(s.x, s.y);
            break;
        case Kind::Enter:
            q.enter(s.code != 0);
            break;
        case Kind::Focus:
            q.focus(s.code != 0);
            break;
    }
}

// This builds the event as the queue should hand it out, with the modifiers in force rather than
// those GLFW reported.
InputEvent event_of(const Step& s) { return {s.kind, s.code, s.action, s.mods, s.x, s.y}; }

// next is called only while something waits, so every returned frame carries at least one event
// and an idle queue drains to an empty vector.
std::vector<InputFrame> drain(InputQueue& q) {
    std::vector<InputFrame> out;
    while (q.waiting()) out.push_back(q.next());
    return out;
}

// This renders each frame on one line for failure messages: its events, its modifiers, whether a
// button came up, and the pointer's place, inside and focus flags, and wheel turn.
std::string text_of(const std::vector<InputFrame>& frames) {
    std::string out;
    for (const auto& f : frames) {
        out += "[";
        for (const auto& e : f.events) {
            out += " " + testing::PrintToString(e);
        }
        out += " ] mods " + std::to_string(f.mods) + (f.button_released ? " released" : "") + " at " +
               std::to_string(f.pointer.x) + "," + std::to_string(f.pointer.y) + (f.pointer.inside ? " in" : "") +
               (f.pointer.focused ? " focused" : "") + " wheel " + std::to_string(f.wheel_y) + "\n";
    }
    return out;
}

// Each case feeds a burst of events that all arrived between two frames, then checks how next
// splits them into frames. For "Shift+Tab", the Shift press and the Tab press share frame 0 under
// SHIFT. The Tab release and Shift release share frame 1, whose modifiers are 0 because the Shift
// release leaves none held.
TEST(InputQueue, EachFrameTakesOneChangeOfAKeyOnePressAndTheModifiersOfIt) {
    struct Case {
        const char* name;
        std::vector<Step> in;
        // Each inner list holds the positions in `in` whose events one frame should carry, in
        // order.
        std::vector<std::vector<std::size_t>> frames;  // indices into `in`
        // This holds one entry per frame and must be as long as `frames`.
        std::vector<int> mods;                         // of each frame
    };
    const std::vector<Case> cases = {
        {"a press and its release in two frames", {key(TAB, P), key(TAB, R)}, {{0}, {1}}, {0, 0}},
        {"a burst of three Tabs: one press a frame",
         {key(TAB, P), key(TAB, R), key(TAB, P), key(TAB, R), key(TAB, P), key(TAB, R)},
         {{0}, {1}, {2}, {3}, {4}, {5}},
         {0, 0, 0, 0, 0, 0}},
        {"two keys pressed: one press a frame, a release beside the next",
         {key(TAB, P), key(SPACE, P), key(TAB, R), key(SPACE, R)},
         {{0}, {1, 2}, {3}},
         {0, 0, 0}},
        // The system reports Shift's own press without Shift and its
        // release with it: what counts is the state each leaves.
        {"Shift+Tab: the press with Shift, the release after it without",
         {key(LSHIFT, P, 0, SHIFT), key(TAB, P, SHIFT), key(TAB, R, SHIFT), key(LSHIFT, R, SHIFT, 0)},
         {{0, 1}, {2, 3}},
         {SHIFT, 0}},
        {"a modifier pressed after a press waits for the next frame",
         {key(TAB, P), key(LSHIFT, P, 0, SHIFT), key(TAB, R, SHIFT)},
         {{0}, {1, 2}},
         {0, SHIFT}},
        {"a modifier let go after a press waits too",
         {key(LSHIFT, P, 0, SHIFT), key(TAB, P, SHIFT), key(LSHIFT, R, SHIFT, 0), key(TAB, R)},
         {{0, 1}, {2, 3}},
         {SHIFT, 0}},
        {"the other Shift still held keeps Shift",
         {key(LSHIFT, P, 0, SHIFT), key(RSHIFT, P, SHIFT, SHIFT), key(LSHIFT, R, SHIFT, SHIFT), key(TAB, P, SHIFT)},
         {{0, 1}, {2, 3}},
         {SHIFT, SHIFT}},
        {"a held key's repeats that came together: one of them, then the release",
         {key(TAB, P), key(TAB, T), key(TAB, T), key(TAB, T), key(TAB, R)},
         {{0}, {1}, {4}},
         {0, 0, 0}},
        {"repeats with another key's press between them: each in its frame",
         {key(TAB, P), key(TAB, T), key(SPACE, P), key(TAB, T), key(TAB, T), key(SPACE, R), key(TAB, R)},
         {{0}, {1}, {2}, {3, 5}, {6}},
         {0, 0, 0, 0, 0}},
        {"a repeat under other modifiers is one of its own",
         {key(TAB, P), key(TAB, T), key(LSHIFT, P, 0, SHIFT), key(TAB, T, SHIFT), key(TAB, T, SHIFT)},
         {{0}, {1}, {2, 3}},
         {0, 0, SHIFT}},
        {"a held key's characters keep their places beside its one repeat",
         {key(A, P), chr(U'a'), key(A, T), chr(U'a'), key(A, T), chr(U'a'), key(A, R)},
         {{0}, {1, 2}, {3, 5, 6}},
         {0, 0, 0}},
        {"a character keeps its place between key presses (ImGui reads characters first)",
         {key(A, P), chr(U'a'), key(A, R), key(GLFW_KEY_B, P), chr(U'b'), key(GLFW_KEY_B, R)},
         {{0}, {1, 2, 3}, {4, 5}},
         {0, 0, 0}},
        {"characters typed together stay together", {chr(U'가'), chr(U'x'), key(TAB, P)}, {{0, 1, 2}}, {0}},
        {"a character takes the modifiers of the key before it",
         {key(LSHIFT, P, 0, SHIFT), key(A, P, SHIFT), chr(U'A', SHIFT), key(A, R, SHIFT), key(LSHIFT, R, SHIFT, 0)},
         {{0, 1}, {2, 3}, {4}},
         {SHIFT, SHIFT, 0}},
        {"a click inside one frame: down, then up", {btn(0, P), btn(0, R)}, {{0}, {1}}, {0, 0}},
        {"a release is a click: never beside a press", {btn(0, P), btn(0, R), key(SPACE, P)}, {{0}, {1}, {2}}, {0, 0, 0}},
        {"Control held at a click", {btn(1, P, CTRL), btn(1, R, CTRL)}, {{0}, {1}}, {CTRL, CTRL}},
    };
    // Every case gets a fresh queue, so no held modifier or button carries over from the previous
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputQueue q;
        // All steps go in before any frame is taken, so the queue alone decides where one frame
        // ends and the next begins.
        for (const auto& s : c.in) put(q, s);
        std::vector<InputFrame> want;
        // The expected frames are built from the same steps through event_of, so a case lists only
        // positions, never events.
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            InputFrame f;
            for (const std::size_t at : c.frames[i]) f.events.push_back(event_of(c.in[at]));
            f.mods = c.mods[i];
            want.push_back(f);
        }
        auto got = drain(q);
        // The buttons' state is checked below; here only events and modifiers.
        for (auto& f : got) {
            // The expected frames leave buttons and button_released at their defaults, so the
            // actual ones are reset to match before the whole-frame comparison.
            f.buttons = {};
            f.button_released = false;
        }
        // Both sides are printed in full on failure, because operator== only says that they
        // differ.
        EXPECT_EQ(got, want) << "got\n" << text_of(got) << "want\n" << text_of(want);
    }
}

// Frames that come as fast as the repeats: each repeat moves once.
TEST(InputQueue, AHeldKeysRepeatsEachActWhenTheFramesKeepUpAndMergeWhenTheyDoNot) {
    // Taking a frame after each repeat stands for a loop that keeps up with the key's repeat rate:
    // then nothing merges.
    InputQueue q;
    q.key(GLFW_KEY_DOWN, P, 0);
    // The brace form leaves x and y at 0, the same as event_of gives for a key.
    EXPECT_EQ(q.next().events, (std::vector<InputEvent>{{Kind::Key, GLFW_KEY_DOWN, P, 0}}));
    for (int i = 0; i < 3; ++i) {
        q.key(GLFW_KEY_DOWN, T, 0);
        EXPECT_EQ(q.next().events, (std::vector<InputEvent>{{Kind::Key, GLFW_KEY_DOWN, T, 0}})) << i;
        // Each repeat is taken by its own frame, leaving nothing behind.
        EXPECT_FALSE(q.waiting());
    }
    // Forty repeats while no frame came: one is left, and the release ends it.
    for (int i = 0; i < 40; ++i) q.key(GLFW_KEY_DOWN, T, 0);
    q.key(GLFW_KEY_DOWN, R, 0);
    const auto frames = drain(q);
    ASSERT_EQ(frames.size(), 2U) << text_of(frames);
    EXPECT_EQ(frames[0].events, (std::vector<InputEvent>{{Kind::Key, GLFW_KEY_DOWN, T, 0}}));
    EXPECT_EQ(frames[1].events, (std::vector<InputEvent>{{Kind::Key, GLFW_KEY_DOWN, R, 0}}));
}

// ImGui reads one pointer a frame for all it acts on: a button or the wheel
// acts where the pointer was when it came, and a move after it waits for a
// frame of its own, as the focus changes in its place among the keys.
TEST(InputQueue, ThePointerTheWheelAndTheFocusKeepTheirPlaceAmongTheKeysAndButtons) {
    using ui::toolkit::loop::WindowPointer;
    // The pointer at the origin, inside the window and with the window focused, is the state every
    // case starts from. A frame that changes nothing about the pointer reports this state.
    constexpr WindowPointer START{0.0, 0.0, true, true};
    struct Case {
        const char* name;
        std::vector<Step> in;
        std::vector<std::vector<std::size_t>> frames;  // indices into `in`
        // This is the pointer state each frame reports once its events are applied, one entry per
        // frame.
        std::vector<WindowPointer> pointers;           // after each frame
        // An empty list means every frame must report a wheel turn of 0.
        std::vector<double> wheel = {};                // each frame's turn, where it turns
    };
    const std::vector<Case> cases = {
        {"a click lands where the pointer was when it was pressed, and its release where it was then",
         {mv(10, 10), btn(0, P), mv(50, 50), btn(0, R), mv(90, 90)},
         {{0, 1}, {2, 3}, {4}},
         {{10, 10, true, true}, {50, 50, true, true}, {90, 90, true, true}}},
        {"a run of moves is one place", {mv(1, 1), mv(2, 2), mv(3, 3), btn(0, P)}, {{2, 3}}, {{3, 3, true, true}}},
        {"the wheel turns where the pointer was",
         {mv(10, 10), whl(-1), mv(80, 80)},
         {{0, 1}, {2}},
         {{10, 10, true, true}, {80, 80, true, true}},
         {-1, 0}},
        {"a click after a key press acts after it", {key(TAB, P), mv(5, 5), btn(0, P)}, {{0}, {1, 2}},
         {START, {5, 5, true, true}}},
        {"a key after a click acts after it", {mv(5, 5), btn(0, P), btn(0, R), key(TAB, P)}, {{0, 1}, {2}, {3}},
         {{5, 5, true, true}, {5, 5, true, true}, {5, 5, true, true}}},
        {"the wheel after a key press turns after it", {key(TAB, P), whl(1)}, {{0}, {1}}, {START, START}, {0, 1}},
        // The system lets go of every key as the window loses the focus:
        // the releases may come with it, never a press it would let go of.
        {"the focus lost after a key press goes in the next frame, with what it lets go",
         {key(TAB, P), foc(false), key(TAB, R)},
         {{0}, {1, 2}},
         {START, {0, 0, true, false}}},
        {"a click after the focus came: in the frame after it",
         {foc(false), foc(true), mv(7, 7), btn(0, P)},
         {{0}, {1}, {2, 3}},
         {{0, 0, true, false}, START, {7, 7, true, true}}},
        {"the pointer leaving: where it left, then outside", {mv(100, 5), ent(false)}, {{0, 1}},
         {{100, 5, false, true}}},
        {"leaving and coming back: one change of each a frame",
         {ent(false), ent(true), btn(0, P)},
         {{0}, {1, 2}},
         {{0, 0, false, true}, START}},
        {"no leaving after a click: the click is inside", {btn(0, P), ent(false)}, {{0}, {1}},
         {START, {0, 0, false, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputQueue q;
        // start seeds the pointer state the queue reports until a move, enter or focus event
        // changes it.
        q.start(START);
        for (const auto& s : c.in) put(q, s);
        const auto got = drain(q);
        EXPECT_EQ(got.size(), c.frames.size()) << text_of(got);
        // On a frame-count mismatch the per-frame checks are skipped, because indexing pointers
        // and wheel by frame could run past their ends.
        if (got.size() != c.frames.size()) continue;
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            std::vector<InputEvent> want;
            for (const std::size_t at : c.frames[i]) want.push_back(event_of(c.in[at]));
            EXPECT_EQ(got[i].events, want);
            EXPECT_EQ(got[i].pointer, c.pointers[i]) << text_of(got);
            // wheel_y is the frame's summed turn, separate from the Wheel event in its list.
            EXPECT_EQ(got[i].wheel_y, c.wheel.empty() ? 0.0 : c.wheel[i]);
        }
        // After draining, the queue's own pointer must match what the last frame reported, so the
        // state it hands out with frames and the state it keeps cannot drift apart.
        EXPECT_EQ(q.pointer(), c.pointers.back()) << "as the frames have it";
    }
}

// Three turns with nothing between them add up to one Wheel event of -3. The Control press then
// starts a new run: the 0.5, -1 turn comes after it under Control, so it cannot merge with the
// earlier turns, which had no Control.
TEST(InputQueue, TurnsOfTheWheelThatWaitTogetherAreOneAndModifiersKeepThemApart) {
    InputQueue q;
    for (int i = 0; i < 3; ++i) q.wheel(0.0, -1.0);
    q.key(GLFW_KEY_LEFT_CONTROL, P, 0);
    q.wheel(0.5, -1.0);
    const auto frames = drain(q);
    ASSERT_EQ(frames.size(), 2U) << text_of(frames);
    // The merged event keeps the default code and action and carries the summed turn in y.
    EXPECT_EQ(frames[0].events, (std::vector<InputEvent>{{Kind::Wheel, 0, P, 0, 0.0, -3.0}}));
    EXPECT_EQ(frames[0].wheel_y, -3.0);
    // The second frame holds the Control press and the wheel turn after it.
    EXPECT_EQ(frames[1].events.size(), 2U);
    EXPECT_EQ(frames[1].mods, CTRL) << "turned with Control";
    EXPECT_EQ(frames[1].wheel_x, 0.5);
    EXPECT_EQ(frames[1].wheel_y, -1.0);
}

// Every press and release of a different button takes its own frame. Each frame's buttons array
// shows the state left after that frame's events, not only the buttons named in it.
TEST(InputQueue, ButtonsStayAsTheEventsLeftThemAndAReleaseIsReported) {
    InputQueue q;
    q.button(0, P, 0);
    q.button(1, P, 0);
    q.button(0, R, 0);
    q.button(1, R, 0);
    const auto frames = drain(q);
    ASSERT_EQ(frames.size(), 4U);
    using B = std::array<bool, ui::toolkit::loop::INPUT_BUTTONS>;
    EXPECT_EQ(frames[0].buttons, (B{true, false, false, false, false}));
    EXPECT_EQ(frames[1].buttons, (B{true, true, false, false, false}));
    EXPECT_EQ(frames[2].buttons, (B{false, true, false, false, false}));
    EXPECT_EQ(frames[3].buttons, (B{}));
    EXPECT_FALSE(frames[1].button_released);
    // button_released marks a frame that took a release, whichever button it was.
    EXPECT_TRUE(frames[2].button_released);
    EXPECT_TRUE(frames[3].button_released);
    // Nothing waits: the state stays.
    const InputFrame idle = q.next();
    EXPECT_TRUE(idle.events.empty());
    EXPECT_FALSE(idle.button_released);
}

// Unknown keys, buttons past the last one the frame's array holds, and negative buttons are
// dropped as they arrive, so nothing is left waiting.
TEST(InputQueue, WhatNeitherGLFWNorImGuiCanNameIsDropped) {
    InputQueue q;
    q.key(GLFW_KEY_UNKNOWN, P, 0);
    q.button(GLFW_MOUSE_BUTTON_8, P, 0);
    q.button(-1, P, 0);
    EXPECT_FALSE(q.waiting());
}

// The rules of a frame, checked over any stream of events.
void expect_frame_rules(const InputFrame& f) {
    // An act is a button, wheel turn, focus change, or press or repeat of a non-modifier key.
    // Releases and modifier keys never count as acts.
    int acts = 0;
    bool acted = false;
    for (std::size_t i = 0; i < f.events.size(); ++i) {
        const auto& e = f.events[i];
        // GLFW numbers the eight modifier keys contiguously from left Shift to right Super, so a
        // range test finds them.
        const bool modifier = e.kind == Kind::Key && e.code >= GLFW_KEY_LEFT_SHIFT && e.code <= GLFW_KEY_RIGHT_SUPER;
        const bool act = e.kind == Kind::Button || e.kind == Kind::Wheel || e.kind == Kind::Focus ||
                         (e.kind == Kind::Key && e.action != R && !modifier);
        const bool places = e.kind == Kind::Move || e.kind == Kind::Enter;
        // A character must precede any act in its frame, because ImGui reads the frame's
        // characters before its keys.
        if (e.kind == Kind::Char) {
            EXPECT_FALSE(acted) << "a character after a press";
        } else if (places) {
            EXPECT_FALSE(acted) << "the pointer moved after what acts where it is";
        }
        // Two events of the same kind, and for keys and buttons the same code, may not share a
        // frame. Characters and moves are exempt, because several characters may share a frame and
        // a run of moves merges anyway.
        if (e.kind != Kind::Char && e.kind != Kind::Move) {
            for (std::size_t j = 0; j < i; ++j) {
                const bool same_key = e.kind == Kind::Key || e.kind == Kind::Button ? f.events[j].code == e.code : true;
                EXPECT_FALSE(f.events[j].kind == e.kind && same_key) << "two changes of " << e.code;
            }
        }
        // Pointer places carry no modifiers to check.
        if (places) continue;
        if (act || e.kind == Kind::Char) {
            EXPECT_EQ(e.mods, f.mods) << "a press under other modifiers";
        }
        // Once something has acted, even a release or a modifier key after it must leave the
        // modifiers unchanged.
        if (acted) {
            EXPECT_EQ(e.mods, f.mods) << "the modifiers changed after a press";
        }
        acts += act ? 1 : 0;
        acted = acted || act;
    }
    EXPECT_LE(acts, 1);
}

TEST(InputQueue, NothingIsLostOrDuplicatedWhileEventsKeepArriving) {
    // A fixed seed makes any failure replay exactly.
    std::mt19937 random(20261216);
    const int keys[] = {GLFW_KEY_TAB, GLFW_KEY_SPACE, GLFW_KEY_ENTER, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_CONTROL};
    InputQueue q;
    std::vector<InputEvent> given;
    std::vector<int> given_mods;  // as GLFW gave them, beside `given`
    std::vector<InputEvent> taken;
    std::size_t frames = 0;
    // Each round adds up to three events and then takes a frame in two rounds out of three. This
    // leaves a backlog that grows and shrinks while events keep arriving.
    for (int round = 0; round < 2000; ++round) {
        const auto arriving = random() % 4;
        for (unsigned i = 0; i < arriving; ++i) {
            const auto what = random() % 13;
            // The values 0 to 3 cover no modifier, Shift, Control, and both, as the GLFW bits 1
            // and 2.
            const int mods = static_cast<int>(random() % 4);
            const auto action = static_cast<InputAction>(random() % 3);
            if (what < 6) {
                const int k = keys[random() % std::size(keys)];
                q.key(k, action, mods);
                // A repeat merges into a waiting one of the same key, typed
                // with the same modifiers, after which no key or button came.
                const bool modifier = k >= GLFW_KEY_LEFT_SHIFT && k <= GLFW_KEY_RIGHT_SUPER;
                // taken mirrors given in order, so the events still waiting start at the position
                // equal to how many have been taken.
                const auto waiting_from = given.begin() + static_cast<std::ptrdiff_t>(taken.size());
                // This searches backwards through the waiting events for the last one that is not
                // a character, move or enter, because those never stop a repeat from merging.
                const auto last = std::find_if(
                    std::make_reverse_iterator(given.end()), std::make_reverse_iterator(waiting_from),
                    [](const InputEvent& e) {
                        return e.kind != Kind::Char && e.kind != Kind::Move && e.kind != Kind::Enter;
                    });
                // A repeat merges only if that last event is a repeat of the same non-modifier key
                // under the same reported modifiers. Otherwise it is expected as an event of its
                // own.
                const bool merged = action == T && !modifier && last != std::make_reverse_iterator(waiting_from) &&
                                    last->kind == Kind::Key && last->code == k && last->action == T &&
                                    given_mods[static_cast<std::size_t>(&*last - given.data())] == mods;
                if (!merged) {
                    // The modifiers are stored as -1 on both sides, so the final comparison checks
                    // kind, code and action only.
                    given.push_back({Kind::Key, k, action, -1});
                    given_mods.push_back(mods);
                }
            } else if (what < 8) {
                const int b = static_cast<int>(random() % 2);
                q.button(b, action, mods);
                given.push_back({Kind::Button, b, action, -1});
                given_mods.push_back(mods);
            } else if (what < 10) {
                q.move(random() % 100, random() % 100);
                // A move right after a waiting move is one with it.
                if (given.size() == taken.size() || given.back().kind != Kind::Move) {
                    given.push_back({Kind::Move, 0, P, -1});
                    given_mods.push_back(-1);
                }
            } else if (what < 12) {
                const bool in = random() % 2 == 0;
                const Kind kind = what == 10 ? Kind::Enter : Kind::Focus;
                if (kind == Kind::Enter) {
                    q.enter(in);
                } else {
                    q.focus(in);
                }
                given.push_back({kind, in ? 1 : 0, P, -1});
                given_mods.push_back(-1);
            } else {
                // Characters are recorded with code -1 on both sides, so which letter came is not
                // compared.
                q.character(U'a' + random() % 26);
                given.push_back({Kind::Char, -1, P, -1});
                given_mods.push_back(-1);
            }
        }
        if (random() % 3 != 0) {
            const bool was_waiting = q.waiting();
            const InputFrame f = q.next();
            // A frame must take something exactly when something waited, so the loop never spins
            // on an empty frame while input is pending.
            EXPECT_EQ(f.events.empty(), !was_waiting) << "a frame took nothing while events waited";
            expect_frame_rules(f);
            // Taken events are reduced the same way as given ones: -1 for modifiers, and for a
            // character's code.
            for (const auto& e : f.events) taken.push_back({e.kind, e.kind == Kind::Char ? -1 : e.code, e.action, -1});
            ++frames;
        }
    }
    for (const auto& f : drain(q)) {
        expect_frame_rules(f);
        for (const auto& e : f.events) taken.push_back({e.kind, e.kind == Kind::Char ? -1 : e.code, e.action, -1});
    }
    // Comparing the whole sequences shows that no event was lost, duplicated or moved out of order
    // across frames.
    EXPECT_EQ(taken, given);
    // About two rounds in three take a frame, so more than 1000 frames confirms the backlog was
    // split often.
    EXPECT_GT(frames, 1000U);
}

TEST(InputQueueApply, WritesKeysCharactersButtonsAndModifiersIntoImGui) {
    // A bare ImGuiIO with no context is enough, because apply only writes into it.
    ImGuiIO io;
    // The key map ties ImGui's Space to its GLFW code, and apply uses this to find which
    // navigation input Space drives.
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    // Positive held times are set so the test can see the repeat reset them.
    io.KeysDownDuration[GLFW_KEY_SPACE] = 0.5F;  // held for a while
    io.NavInputsDownDuration[ImGuiNavInput_Activate] = 0.5F;
    // This button state must be overwritten by the frame's own button array, not merged with it.
    io.MouseDown[0] = true;  // as the backend read the button of the moment
    InputFrame f;
    f.events = {{Kind::Char, 0xAC00, P, SHIFT},
                {Kind::Key, GLFW_KEY_SPACE, T, SHIFT},
                {Kind::Key, GLFW_KEY_TAB, R, SHIFT},
                {Kind::Button, 1, P, SHIFT}};
    f.mods = SHIFT;
    f.buttons = {false, true, false, false, false};
    io.KeysDown[GLFW_KEY_TAB] = true;
    // A negative held time makes ImGui's next NewFrame count the key as freshly pressed. This is
    // how a repeat from the system becomes a press ImGui sees.
    ui::toolkit::loop::apply(f, io);
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_SPACE]);
    EXPECT_LT(io.KeysDownDuration[GLFW_KEY_SPACE], 0.0F) << "the repeat starts the key's held time again";
    EXPECT_LT(io.NavInputsDownDuration[ImGuiNavInput_Activate], 0.0F) << "and that of what Space drives";
    EXPECT_FALSE(io.KeysDown[GLFW_KEY_TAB]);
    // Only the character is queued. Keys and buttons reach ImGui through its state arrays instead.
    ASSERT_EQ(io.InputQueueCharacters.Size, 1);
    EXPECT_EQ(io.InputQueueCharacters[0], 0xAC00);
    EXPECT_FALSE(io.MouseDown[0]);
    EXPECT_TRUE(io.MouseDown[1]);
    // The modifier flags come from the frame's modifiers: Shift alone here.
    EXPECT_TRUE(io.KeyShift);
    EXPECT_FALSE(io.KeyCtrl || io.KeyAlt || io.KeySuper);
}

// Through real frames: what ImGui reads of each frame's share.
struct Reading {
    // This is read with repeat enabled, so ImGui's own repeat would show up here if it were not
    // suppressed.
    bool pressed = false;   // IsKeyPressed with repeats
    bool released = false;
    // This is read through the internal navigation API, which is why imgui_internal.h is included.
    bool activated = false;  // the navigation's activation pressed
    bool clicked = false;
    bool mouse_released = false;
};

std::vector<Reading> read_through_imgui(InputQueue& q, int frames) {
    ui::toolkit::Headless headless;
    ImGuiIO& io = ImGui::GetIO();
    // Keyboard navigation must be on for Space to drive the Activate navigation input.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    std::vector<Reading> out;
    for (int i = 0; i < frames; ++i) {
        (void)ui::toolkit::loop::feed_next_frame(q, io, headless.context(), ui::toolkit::loop::InputClock::now());
        Reading r;
        headless.frame([&] {
            ImGui::Begin("w");
            r.pressed = ImGui::IsKeyPressed(GLFW_KEY_SPACE, true);
            r.released = ImGui::IsKeyReleased(GLFW_KEY_SPACE);
            r.activated = ImGui::IsNavInputTest(ImGuiNavInput_Activate, ImGuiInputReadMode_Pressed);
            r.clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
            r.mouse_released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
            ImGui::End();
        }, 0.1F);
        out.push_back(r);
    }
    return out;
}

// The four events arrive before any frame, so each frame takes exactly one of press, release,
// press and repeat.
TEST(InputQueueApply, ImGuiSeesEveryPressRepeatAndReleaseOnceAndNoRepeatOfItsOwn) {
    InputQueue q;
    q.key(GLFW_KEY_SPACE, P, 0);
    q.key(GLFW_KEY_SPACE, R, 0);
    q.key(GLFW_KEY_SPACE, P, 0);
    q.key(GLFW_KEY_SPACE, T, 0);
    const auto got = read_through_imgui(q, 4);
    ASSERT_EQ(got.size(), 4U);
    EXPECT_TRUE(got[0].pressed && got[0].activated);
    EXPECT_TRUE(got[1].released && !got[1].pressed);
    EXPECT_TRUE(got[2].pressed && got[2].activated);
    // The system's repeat must read as a press, both for the key and for the navigation it drives.
    EXPECT_TRUE(got[3].pressed && got[3].activated) << "a repeat is a press";
}

TEST(InputQueueApply, AHeldKeyRepeatsOnlyWhenTheSystemDoes) {
    InputQueue q;
    q.key(GLFW_KEY_SPACE, P, 0);
    // At 0.1 seconds a frame, the key is held long past ImGui's own repeat delay. One press means
    // ImGui's repeat never fires, and only repeats from the system count.
    const auto got = read_through_imgui(q, 20);  // two seconds held
    int presses = 0;
    for (const auto& r : got) presses += r.pressed ? 1 : 0;
    EXPECT_EQ(presses, 1);
}

// The press and release arrive together but land in two frames, so ImGui sees the button down in
// one frame and up in the next.
TEST(InputQueueApply, AClickInsideOneFrameStillClicks) {
    InputQueue q;
    q.button(GLFW_MOUSE_BUTTON_LEFT, P, 0);
    q.button(GLFW_MOUSE_BUTTON_LEFT, R, 0);
    const auto got = read_through_imgui(q, 2);
    EXPECT_TRUE(got[0].clicked);
    EXPECT_TRUE(got[1].mouse_released);
}

TEST(InputQueueFeed, AReleaseAndAModifierReachTheFramesInputRecord) {
    ui::toolkit::Context ctx;
    ImGuiIO io;
    InputQueue q;
    q.button(0, P, 0);
    // The release carries Control, so the frame that takes it is the one that should record a
    // modifier.
    q.button(0, R, CTRL);
    const auto now = ui::toolkit::loop::InputClock::now();
    // more reports that input still waits after this frame, here the release.
    EXPECT_TRUE(ui::toolkit::loop::feed_next_frame(q, io, ctx, now).more) << "the release waits";
    EXPECT_FALSE(ctx.input().button_released);
    EXPECT_FALSE(ctx.input().any_modifier);
    EXPECT_FALSE(ui::toolkit::loop::feed_next_frame(q, io, ctx, now).more);
    EXPECT_TRUE(ctx.input().button_released);
    EXPECT_TRUE(ctx.input().any_modifier);
}

// A Ctrl+Q held with a ticket reaches no frame until its verdict. Only a press that passes through
// with Control in force sets quit_key, and only in the frame that takes it.
TEST(InputQueueFeed, ControlQIsAQuitKeyOnlyInTheFrameThatTakesIt) {
    ui::toolkit::Context ctx;
    ImGuiIO io;
    InputQueue q;
    const auto now = ui::toolkit::loop::InputClock::now();
    // A held key's ticket, here 7, is what verdict later names to release or drop the key.
    q.key(GLFW_KEY_Q, P, CTRL, {7, now});
    EXPECT_FALSE(ui::toolkit::loop::feed_next_frame(q, io, ctx, now).quit_key) << "held for a screen reader";
    q.verdict(7, false);
    EXPECT_TRUE(ui::toolkit::loop::feed_next_frame(q, io, ctx, now).quit_key);
    q.key(GLFW_KEY_Q, P, 0);
    EXPECT_FALSE(ui::toolkit::loop::feed_next_frame(q, io, ctx, now).quit_key) << "Q alone";
    q.key(GLFW_KEY_Q, P, CTRL, {8, now});
    // A verdict of consumed drops the press, so no frame ever sees it and it quits nothing.
    q.verdict(8, true);
    EXPECT_FALSE(ui::toolkit::loop::feed_next_frame(q, io, ctx, now).quit_key) << "consumed by the screen reader";
}

// ---- Keys held for a screen reader's verdict ----

using ui::toolkit::loop::InputClock;
using ui::toolkit::loop::KeyHold;
using namespace std::chrono_literals;

// An event put in, held for the ticket's verdict when it is not 0.
struct HeldStep {
    Step step;
    // Ticket 0 means the key is not held at all.
    std::uint64_t ticket = 0;
};

HeldStep held(const Step& s, std::uint64_t ticket) { return {s, ticket}; }
HeldStep plain(const Step& s) { return {s, 0}; }

// consumed true means the screen reader took the key, so the window never receives it.
struct Verdict {
    std::uint64_t ticket;
    bool consumed;
};

// The events the frames take, in order, whatever frames they fall in.
std::vector<InputEvent> taken_events(InputQueue& q) {
    std::vector<InputEvent> out;
    for (const auto& f : drain(q)) out.insert(out.end(), f.events.begin(), f.events.end());
    return out;
}

TEST(InputQueueHold, AHeldKeyHoldsWhatCameAfterItAndItsVerdictDecidesWhetherItGoes) {
    struct Case {
        const char* name;
        std::vector<HeldStep> in;
        // These are the positions in `in` the frames can take before any verdict, meaning what
        // comes before the first held key.
        std::vector<std::size_t> before;        // indices into `in` the frames take before any verdict
        std::vector<Verdict> verdicts;
        std::vector<std::size_t> after;         // and after the verdicts
        std::vector<HeldStep> later = {};       // put in after the verdicts
        std::vector<std::size_t> last = {};     // and what of them the frames take
        // These are events from `in` still held after the verdicts, which pass_late lets through
        // ahead of `later`.
        std::vector<std::size_t> rest = {};     // indices into `in` let through late before them
    };
    // A Tab repeat, named here only to be put in the table under a ticket of its own.
    const auto T2 = key(TAB, T);
    // In "the verdicts in turn", Tab holds its release and the held Space press and release behind
    // it. Tab's verdict lets Tab's press and release through. Space still waits for its own
    // ticket, until pass_late lets it through late.
    const std::vector<Case> cases = {
        {"let through: the key and what followed, in order",
         {plain(btn(0, P)), held(key(TAB, P), 1), plain(btn(0, R)), plain(key(TAB, R)), held(key(SPACE, P), 2),
          plain(key(SPACE, R))},
         {0},
         {{1, false}, {2, false}},
         {1, 2, 3, 4, 5}},
        {"the verdicts in turn: the second key still waits after the first's",
         {held(key(TAB, P), 1), plain(key(TAB, R)), held(key(SPACE, P), 2), plain(key(SPACE, R))},
         {},
         {{1, false}},
         {0, 1},
         {},
         {},
         {2, 3}},
        {"consumed: the key and its release go, what followed stays in order",
         {held(key(TAB, P), 1), plain(key(TAB, R)), held(key(SPACE, P), 2), plain(key(SPACE, R))},
         {},
         {{1, true}, {2, false}},
         {2, 3}},
        {"consumed: the characters the key typed go with it",
         {held(key(A, P), 1), plain(chr(U'a')), plain(key(A, R)), held(key(GLFW_KEY_B, P), 2), plain(chr(U'b')),
          plain(key(GLFW_KEY_B, R))},
         {},
         {{1, true}, {2, false}},
         {3, 4, 5}},
        {"consumed: its repeats go too, up to its release",
         {held(key(TAB, P), 1), held(T2, 2), held(key(SPACE, P), 3), plain(key(SPACE, R)), held(key(TAB, T), 4),
          plain(key(TAB, R))},
         {},
         {{1, true}, {3, false}},
         {2, 3}},
        {"consumed before its release came: the repeats and release that follow are dropped as they come",
         {held(key(TAB, P), 1)},
         {},
         {{1, true}},
         {},
         {held(key(TAB, T), 2), plain(chr(U'\t')), plain(key(TAB, R)), held(key(TAB, P), 3)},
         {3}},
        // The reader took Shift's press; its release, after the verdict, is
        // the reader's too, but Shift is up again for what follows.
        {"a consumed Shift let go after its verdict leaves no Shift held",
         {held(key(LSHIFT, P, 0, SHIFT), 1)},
         {},
         {{1, true}},
         {},
         {plain(key(LSHIFT, R, SHIFT, 0)), plain(key(RSHIFT, P, 0, SHIFT)), plain(key(RSHIFT, R, SHIFT, 0)),
          plain(chr(U'x')), plain(key(TAB, P)), plain(key(TAB, R))},
         {1, 2, 3, 4, 5}},
        {"a consumed Control let go after its verdict: a character after it is typed without Control",
         {held(key(GLFW_KEY_LEFT_CONTROL, P, 0, CTRL), 1)},
         {},
         {{1, true}},
         {},
         {plain(key(GLFW_KEY_LEFT_CONTROL, R, CTRL, 0)), plain(chr(U'x'))},
         {1}},
        {"a consumed repeat goes alone: the window still sees the key come up",
         {plain(key(TAB, P)), held(key(TAB, T), 1), plain(key(TAB, R))},
         {0},
         {{1, true}},
         {2}},
        {"a release is never held: it waits only behind a held press",
         {plain(key(TAB, P)), plain(key(LSHIFT, P, 0, SHIFT)), plain(key(TAB, R, SHIFT))},
         {0, 1, 2},
         {},
         {}},
        {"the pointer, a click, the wheel and the focus wait behind a held key, in their order",
         {held(key(TAB, P), 1), plain(mv(40, 40)), plain(btn(0, P)), plain(mv(90, 90)), plain(btn(0, R)),
          plain(whl(-1)), plain(foc(false))},
         {},
         {{1, false}},
         {0, 1, 2, 3, 4, 5, 6}},
        {"consumed: what came after the key stays, in order",
         {held(key(TAB, P), 1), plain(mv(40, 40)), plain(btn(0, P)), plain(key(TAB, R)), plain(btn(0, R))},
         {},
         {{1, true}},
         {1, 2, 4}},
        {"a verdict that was not waited for changes nothing",
         {plain(key(TAB, P)), plain(key(TAB, R))},
         {0, 1},
         {{9, true}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto now = InputClock::now();
        InputQueue q;
        // Keys go in with their ticket and the same hold time. Other kinds cannot be held, so they
        // go in through put, and their ticket is never read.
        const auto put_all = [&](const std::vector<HeldStep>& steps) {
            for (const auto& s : steps) {
                if (s.step.kind == Kind::Key) {
                    // Every hold starts at the same moment, so none runs out before pass_late is
                    // called an hour later.
                    q.key(s.step.code, s.step.action, s.step.mods_given, KeyHold{s.ticket, now});
                } else {
                    put(q, s.step);
                }
            }
        };
        const auto events = [](const std::vector<HeldStep>& steps, const std::vector<std::size_t>& at) {
            std::vector<InputEvent> out;
            for (const std::size_t i : at) out.push_back(event_of(steps[i].step));
            return out;
        };
        put_all(c.in);
        EXPECT_EQ(taken_events(q), events(c.in, c.before)) << "before the verdicts";
        // A verdict for a ticket nothing waits on, such as 9, must leave the queue as it was.
        for (const auto& v : c.verdicts) q.verdict(v.ticket, v.consumed);
        EXPECT_EQ(taken_events(q), events(c.in, c.after)) << "after the verdicts";
        put_all(c.later);
        // An hour later every hold has run out, so this lets through whatever still waits. The
        // case can then check the leftovers from `in` before the events put in later.
        q.pass_late(now + 1h);  // nothing that came later waits for a verdict
        auto late = events(c.in, c.rest);
        for (const auto& e : events(c.later, c.last)) late.push_back(e);
        EXPECT_EQ(taken_events(q), late) << "after them";
    }
}

// A hold lasts one second from its time. At 999 ms the key still waits. At exactly one second it
// goes through, and a verdict arriving after that can no longer take it back.
TEST(InputQueueHold, AVerdictLateBySecondLetsTheKeyThroughAndComesToNothing) {
    const auto t0 = InputClock::now();
    InputQueue q;
    q.key(GLFW_KEY_TAB, P, 0, KeyHold{1, t0});
    q.key(GLFW_KEY_TAB, R, 0);
    // The wake time is the hold's time plus one second.
    EXPECT_EQ(q.hold_ends(), t0 + 1s);
    q.pass_late(t0 + 999ms);
    EXPECT_FALSE(q.waiting()) << "still within its second";
    // The waiting release stays behind the held press, so this frame is empty.
    EXPECT_TRUE(q.next().events.empty());
    q.pass_late(t0 + 1s);
    ASSERT_TRUE(q.waiting());
    EXPECT_EQ(q.next().events, (std::vector<InputEvent>{{Kind::Key, GLFW_KEY_TAB, P, 0}}));
    q.verdict(1, true);  // too late: the window has the key
    EXPECT_EQ(q.next().events, (std::vector<InputEvent>{{Kind::Key, GLFW_KEY_TAB, R, 0}}));
    // With nothing held, there is no time to wake for.
    EXPECT_EQ(q.hold_ends(), std::nullopt);
}

// A moment of a hold's timing: the events put in then (held at that
// moment), the verdicts that came, and what the frames take once the late
// keys are let through, by their indices among all the events put in.
struct Moment {
    // This is the moment's offset in milliseconds from the case's start.
    int ms;
    std::vector<HeldStep> put = {};
    std::vector<Verdict> verdicts = {};
    // These are positions in the running list of every held step put in so far across the case.
    std::vector<std::size_t> taken = {};
};

// In the first case, Space is held at 300 behind Tab, which was held at 0. Both go at 1000, a
// second after Tab, not at 1300. Once keys have gone through late, later keys pass at once until
// the reader answers the last key that went through late, or a key after it.
TEST(InputQueueHold, KeysWaitForALateReaderOneSecondFromTheFirstKeyHeld) {
    struct Case {
        const char* name;
        std::vector<Moment> moments;
    };
    const std::vector<Case> cases = {
        {"a key held behind the first goes with it, not a second after itself",
         {{0, {held(key(TAB, P), 1), plain(key(TAB, R))}},
          {300, {held(key(SPACE, P), 2), plain(key(SPACE, R))}},
          {999},
          {1000, {}, {}, {0, 1, 2, 3}}}},
        {"a key after the late ones is not held while the reader has not answered",
         {{0, {held(key(TAB, P), 1)}},
          {1000, {}, {}, {0}},
          {1100, {held(key(SPACE, P), 2)}, {}, {1}}}},
        {"an answer to a key before the last let through late still leaves the reader late",
         {{0, {held(key(TAB, P), 1)}},
          {500, {held(key(SPACE, P), 2)}},
          {1000, {}, {}, {0, 1}},
          {1100, {held(key(A, P), 3)}, {{1, false}}, {2}}}},
        {"the answer to the last key let through late: the next key waits for its verdict again",
         {{0, {held(key(TAB, P), 1)}},
          {1000, {}, {}, {0}},
          {1200, {}, {{1, false}}},
          {1300, {held(key(SPACE, P), 2)}},
          {2299},
          {2300, {}, {}, {1}}}},
        {"so does an answer to a key after it that was not held",
         {{0, {held(key(TAB, P), 1)}},
          {1000, {}, {}, {0}},
          {1100, {held(key(SPACE, P), 2)}, {}, {1}},
          {1200, {held(key(A, P), 3)}, {{2, false}}, {2}},
          {1300, {held(key(TAB, P), 4)}},
          {1400, {}, {{4, false}}, {3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t0 = InputClock::now();
        InputQueue q;
        std::vector<HeldStep> all;
        for (const Moment& m : c.moments) {
            SCOPED_TRACE(m.ms);
            // Each moment's keys are held from that moment's time, which also serves as now for
            // pass_late.
            const auto at = t0 + std::chrono::milliseconds(m.ms);
            for (const HeldStep& s : m.put) {
                q.key(s.step.code, s.step.action, s.step.mods_given, KeyHold{s.ticket, at});
                all.push_back(s);
            }
            // Verdicts come before pass_late, so a timely answer takes effect before any hold is
            // judged late.
            for (const Verdict& v : m.verdicts) q.verdict(v.ticket, v.consumed);
            q.pass_late(at);
            std::vector<InputEvent> want;
            for (const std::size_t i : m.taken) want.push_back(event_of(all[i].step));
            EXPECT_EQ(taken_events(q), want);
        }
    }
}

// A default KeyHold gives no ticket, so the key waits for no verdict, holds nothing, and schedules
// no wake.
TEST(InputQueueHold, WithoutAListenerAKeyDoesNotWaitAndNoWakeIsAskedFor) {
    ui::toolkit::Context ctx;
    ImGuiIO io;
    InputQueue q;
    const auto now = InputClock::now();
    q.key(GLFW_KEY_TAB, P, 0, KeyHold{});  // what offering gives without a listener
    EXPECT_TRUE(q.waiting());
    EXPECT_EQ(q.hold_ends(), std::nullopt);
    // Satisfying the repaint handle first clears any pending request, so due afterwards shows only
    // what this feed asked for.
    ctx.repaint_handle().satisfy(now);
    const auto fed = ui::toolkit::loop::feed_next_frame(q, io, ctx, now);
    EXPECT_TRUE(io.KeysDown[GLFW_KEY_TAB]) << "the key in the first frame";
    EXPECT_FALSE(fed.more);
    EXPECT_EQ(ctx.repaint_handle().due(), std::nullopt);
}

// A held key keeps its frame empty and asks for no next frame at once. Instead the feed schedules
// a repaint for when the hold runs out, about one second after t0.
TEST(InputQueueHold, WhileAKeyIsHeldTheFrameAsksToBeWokenWhenItsWaitEnds) {
    ui::toolkit::Context ctx;
    ImGuiIO io;
    InputQueue q;
    const auto t0 = InputClock::now();
    q.key(GLFW_KEY_TAB, P, 0, KeyHold{1, t0});
    ctx.repaint_handle().satisfy(t0);
    const auto fed = ui::toolkit::loop::feed_next_frame(q, io, ctx, t0);
    EXPECT_FALSE(fed.more) << "a held key is no reason for the next frame at once";
    EXPECT_FALSE(io.KeysDown[GLFW_KEY_TAB]);
    const auto due = ctx.repaint_handle().due();
    ASSERT_TRUE(due.has_value());
    // The 50 ms tolerance allows for the steady clock and the input clock being read at slightly
    // different moments.
    EXPECT_NEAR(std::chrono::duration<double>(*due - t0).count(), 1.0, 0.05);
}

}  // namespace
