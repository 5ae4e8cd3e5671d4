// The window's input (keys, characters, pointer buttons, the wheel, the
// pointer's moves in and out of the window, the keyboard focus), kept in the
// order it came and handed to ImGui a frame's share at a time. ImGui reads
// all of it once a frame, as state (a key or a button down or up, where the
// pointer is, how far the wheel turned): a press and its release that both
// came before a frame would never be seen, two presses in one frame would
// act in ImGui's order rather than the user's, and a click would land where
// the pointer is when the frame is built. A key offered to a screen reader
// is held, with everything after it, until the reader's verdict. Plain logic
// over GLFW's codes and a clock it is given, so the rules can be driven by
// tables in a test.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <imgui.h>

#include "ui/toolkit/access/access_bridge.hpp"

namespace ui::toolkit {
class Context;
}  // namespace ui::toolkit

namespace ui::toolkit::loop {

enum class InputAction : std::uint8_t { Press, Repeat, Release };
// GLFW's action code as one of them.
InputAction input_action(int glfw_action);

// GLFW's modifier bits that ImGui reads (shift, control, alt, super); the
// lock keys' bits are dropped.
inline constexpr int INPUT_MODS = 0x1 | 0x2 | 0x4 | 0x8;

struct InputEvent {
    // A move of the pointer, the pointer entering (code 1) or leaving (0) the
    // window, the window taking (1) or losing (0) the keyboard focus.
    enum class Kind : std::uint8_t { Key, Char, Button, Wheel, Move, Enter, Focus };
    Kind kind = Kind::Key;
    int code = 0;  // the GLFW key, the code point, or the button; 1 or 0 for in or out
    InputAction action = InputAction::Press;  // Press but for a key or a button
    int mods = 0;  // the modifiers in force for it (after it, for a modifier key)
    // A move: where the pointer went, in the window's pixels; the wheel: how
    // far it turned, across and up.
    double x = 0.0;
    double y = 0.0;
    bool operator==(const InputEvent&) const = default;
};

// Where the pointer is, in the window's pixels, whether it is over the
// window, and whether the window holds the keyboard focus.
struct WindowPointer {
    double x = 0.0;
    double y = 0.0;
    bool inside = false;
    bool focused = false;
    bool operator==(const WindowPointer&) const = default;
};

// Where ImGui has the pointer, in the window's pixels: none (-FLT_MAX) when
// it is outside a window that does not hold the focus (a focused window
// follows it outside too).
ImVec2 pointer_pixels(const WindowPointer& p);
// The same in points, at the window's scale.
ImVec2 pointer_points(const WindowPointer& p, float scale);

inline constexpr int INPUT_BUTTONS = 5;  // the buttons ImGui knows

using InputClock = std::chrono::steady_clock;

// A key press offered to a screen reader, waiting for its verdict since a
// moment; a ticket of 0 waits for nothing.
struct KeyHold {
    std::uint64_t ticket = 0;
    InputClock::time_point since{};
};

// One frame's share: the events in order, and the state they leave.
struct InputFrame {
    std::vector<InputEvent> events;
    int mods = 0;
    std::array<bool, INPUT_BUTTONS> buttons{};  // held after this frame's events
    bool button_released = false;
    WindowPointer pointer;
    double wheel_x = 0.0;  // how far the wheel turned in this frame's events
    double wheel_y = 0.0;
    bool operator==(const InputFrame&) const = default;
};

class InputQueue {
public:
    // Where the pointer is and whether the window holds the focus, as the
    // window is asked once when it opens: the frames have them so until
    // the events change them.
    void start(const WindowPointer& p) { handed_ = p; }

    // From the window's callbacks, with GLFW's codes. Keys GLFW cannot name
    // and buttons ImGui does not know are dropped, and so is a key's repeat
    // while a repeat of it still waits as the last event of a key, a button,
    // the wheel or the focus. A move right after a move, and a turn of the
    // wheel right after one, are one with it.
    // A held key (a press or a repeat) and every event after it wait until
    // its verdict, or until the first key held has waited
    // KEY_VERDICT_WITHIN. A key is not held while the reader is late.
    void key(int key, InputAction action, int mods, KeyHold hold = {});
    void character(unsigned int code_point);
    void button(int button, InputAction action, int mods);
    void wheel(double x, double y);
    void move(double x, double y);
    void enter(bool inside);
    void focus(bool focused);

    // The verdict on a held key. A consumed one is dropped with the
    // characters it typed, and so are its repeats and its release: the
    // window never sees the key. One that came too late changes nothing.
    // A verdict on the last key let through late, or on one after it, says
    // the reader is answering again.
    void verdict(std::uint64_t ticket, bool consumed);
    // Once the first held key has waited KEY_VERDICT_WITHIN at `now`, lets
    // it through and every held key behind it: the reader is late, and
    // the keys wait for it at most that long in all, not each for itself.
    void pass_late(InputClock::time_point now);
    // When the first held key's wait ends; none while nothing is held.
    std::optional<InputClock::time_point> hold_ends() const;

    // Whether events wait that the next frame can take.
    bool waiting() const { return !queue_.empty() && queue_.front().ticket == 0; }

    // The next frame's share, taken from the front of the queue:
    // - at most one change of each key or button, of whether the pointer is
    //   inside and of the focus, so a press and its release are seen in two
    //   frames;
    // - at most one press, repeat, change of a button (a click lands on the
    //   release), turn of the wheel or change of the focus, since ImGui acts
    //   on each at its own point in a frame;
    // - no character, move, entering or leaving after those, since ImGui
    //   reads a frame's characters before its keys and its one pointer for
    //   all it acts on: a button or the wheel acts where the pointer was
    //   when it came;
    // - one modifier state for the frame's presses and characters, the one
    //   each was typed with.
    // Empty when nothing waits: the state stays as it was.
    InputFrame next();

    // The pointer and the focus as the frames have them so far.
    const WindowPointer& pointer() const { return handed_; }

private:
    struct Queued {
        InputEvent event;
        std::uint64_t ticket = 0;  // held for its verdict while not 0
        InputClock::time_point since{};
    };
    // Drops the queued event at `at` and the characters typed with it.
    void drop_with_characters(std::size_t at);
    // The modifiers in force after a modifier key's event.
    void note_modifier(int key, InputAction action, int mods);

    std::deque<Queued> queue_;
    // Keys whose press a screen reader consumed, until their release.
    std::array<bool, 512> taken_{};
    // The characters of a key dropped as it came.
    bool dropping_characters_ = false;
    // The last ticket let through late while no verdict on it, or on a key
    // after it, has come; 0 while the reader answers in time.
    std::uint64_t late_ticket_ = 0;
    int mods_ = 0;                        // after the last event put in
    std::array<bool, 8> modifier_keys_{}; // which modifier keys are held, by the last event put in
    int frame_mods_ = 0;                  // as handed out last
    std::array<bool, INPUT_BUTTONS> buttons_{};
    WindowPointer handed_;
};

// Writes a frame's share into ImGui's IO, the pointer in the window's
// pixels. A press or a repeat is a new press edge for the key and for the
// navigation input it drives, and ImGui's own key repeat is turned off: the
// system's repeats, each counted once, are the only ones.
void apply(const InputFrame& frame, ImGuiIO& io);

// What the window learned from a frame's share.
struct FedInput {
    bool more = false;      // more events wait: the next frame should follow at once
    bool quit_key = false;  // Control+Q was pressed
};

// The next frame's share into ImGui's IO and the frame's input record (a
// button released or a modifier held in it; the window not focused in it
// unless the share has it focused), after letting through the held keys
// that are late at `now`. While a key is held, a repaint is asked for when
// its wait ends.
FedInput feed_next_frame(InputQueue& queue, ImGuiIO& io, Context& ctx, InputClock::time_point now);

}  // namespace ui::toolkit::loop
