// The window's keys, characters and pointer buttons, kept in the order they
// came and handed to ImGui a frame's share at a time. ImGui reads a key or a
// button once a frame, as down or up: a press and its release that both came
// before a frame would never be seen, and two presses in one frame would act
// in ImGui's order rather than the user's. Plain logic over GLFW's codes, so
// the rules can be driven by tables in a test.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include <imgui.h>

namespace ui::toolkit {

class Context;

enum class InputAction : std::uint8_t { Press, Repeat, Release };
// GLFW's action code as one of them.
InputAction input_action(int glfw_action);

// GLFW's modifier bits that ImGui reads (shift, control, alt, super); the
// lock keys' bits are dropped.
inline constexpr int INPUT_MODS = 0x1 | 0x2 | 0x4 | 0x8;

struct InputEvent {
    enum class Kind : std::uint8_t { Key, Char, Button };
    Kind kind = Kind::Key;
    int code = 0;  // the GLFW key, the code point, or the button
    InputAction action = InputAction::Press;  // Press for a character
    int mods = 0;  // the modifiers in force for it (after it, for a modifier key)
    bool operator==(const InputEvent&) const = default;
};

inline constexpr int INPUT_BUTTONS = 5;  // the buttons ImGui knows

// One frame's share: the events in order, and the state they leave.
struct InputFrame {
    std::vector<InputEvent> events;
    int mods = 0;
    std::array<bool, INPUT_BUTTONS> buttons{};  // held after this frame's events
    bool button_released = false;
    bool operator==(const InputFrame&) const = default;
};

class InputQueue {
public:
    // From the window's callbacks, with GLFW's codes. Keys GLFW cannot name
    // and buttons ImGui does not know are dropped, and so is a key's repeat
    // while a repeat of it still waits as the last key or button event.
    void key(int key, InputAction action, int mods);
    void character(unsigned int code_point);
    void button(int button, InputAction action, int mods);

    bool waiting() const { return !queue_.empty(); }

    // The next frame's share, taken from the front of the queue:
    // - at most one change of each key or button, so a press and its
    //   release are seen in two frames;
    // - at most one press, repeat, or button release (a click lands on the
    //   release), since ImGui acts on each at its own point in a frame;
    // - no character after those, since ImGui reads a frame's characters
    //   before its keys;
    // - one modifier state for the frame's presses and characters, the one
    //   each was typed with.
    // Empty when nothing waits: the state stays as it was.
    InputFrame next();

private:
    std::deque<InputEvent> queue_;
    int mods_ = 0;                        // after the last event put in
    std::array<bool, 8> modifier_keys_{}; // which modifier keys are held, by the last event put in
    int frame_mods_ = 0;                  // as handed out last
    std::array<bool, INPUT_BUTTONS> buttons_{};
};

// Writes a frame's share into ImGui's IO. A press or a repeat is a new
// press edge for the key and for the navigation input it drives, and
// ImGui's own key repeat is turned off: the system's repeats, each
// counted once, are the only ones.
void apply(const InputFrame& frame, ImGuiIO& io);

// The next frame's share into ImGui's IO and the frame's input record (a
// button released or a modifier held in it). Called after the platform
// backend's new frame, which reads the buttons' state of the moment.
// True while more events wait: the next frame should follow at once.
bool feed_next_frame(InputQueue& queue, ImGuiIO& io, Context& ctx);

}  // namespace ui::toolkit
