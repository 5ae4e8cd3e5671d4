#include "ui/toolkit/loop/input_queue.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "ui/toolkit/context.hpp"

namespace ui::toolkit {

namespace {

static_assert(INPUT_MODS == (GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER));
static_assert(GLFW_KEY_RIGHT_SUPER - GLFW_KEY_LEFT_SHIFT == 7 && GLFW_KEY_RIGHT_SHIFT - GLFW_KEY_LEFT_SHIFT == 4);
static_assert(GLFW_KEY_LAST < static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool)));
static_assert(GLFW_KEY_LAST < 512);

// The modifier keys in GLFW's order: left shift, control, alt, super, then
// the right ones; the index modulo 4 is the bit's position.
bool is_modifier(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

// A change of what ImGui reads for the key or button.
bool changes_state(const InputEvent& e) { return e.kind != InputEvent::Kind::Char; }

// What ImGui acts on when it reads it: a press or repeat of a key other
// than a modifier, and either change of a button.
bool acts(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Kind::Key:
            return e.action != InputAction::Release && !is_modifier(e.code);
        case InputEvent::Kind::Button:
            return true;
        case InputEvent::Kind::Char:
            return false;
    }
    return false;
}

// The navigation inputs ImGui derives from keys, and the key of each.
constexpr std::pair<ImGuiKey, ImGuiNavInput> NAV_KEYS[] = {
    {ImGuiKey_Space, ImGuiNavInput_Activate},     {ImGuiKey_Enter, ImGuiNavInput_Input},
    {ImGuiKey_Escape, ImGuiNavInput_Cancel},      {ImGuiKey_LeftArrow, ImGuiNavInput_KeyLeft_},
    {ImGuiKey_RightArrow, ImGuiNavInput_KeyRight_}, {ImGuiKey_UpArrow, ImGuiNavInput_KeyUp_},
    {ImGuiKey_DownArrow, ImGuiNavInput_KeyDown_},
};

// Makes the coming frame see a press of the key: ImGui counts a key as
// pressed in the frame its held time starts, so a held key's repeat starts
// it again, for the key and for the navigation input it drives.
void restart_press(ImGuiIO& io, int key) {
    io.KeysDownDuration[key] = -1.0F;
    for (const auto& [imgui_key, nav] : NAV_KEYS) {
        if (io.KeyMap[imgui_key] == key) io.NavInputsDownDuration[nav] = -1.0F;
    }
}

}  // namespace

InputAction input_action(int glfw_action) {
    if (glfw_action == GLFW_RELEASE) return InputAction::Release;
    return glfw_action == GLFW_REPEAT ? InputAction::Repeat : InputAction::Press;
}

void InputQueue::key(int key, InputAction action, int mods, KeyHold hold) {
    dropping_characters_ = false;
    if (key < 0 || key > GLFW_KEY_LAST) return;
    // A reader that let a key go by unanswered would hold each key after
    // it for a second again.
    if (late_ticket_ != 0) hold = {};
    // A key a screen reader took stays its own until it is let go; a
    // modifier's state still counts for the events after it, or the window
    // would keep it held once the reader has let it go.
    if (bool& taken = taken_[static_cast<std::size_t>(key)]; taken) {
        if (action == InputAction::Release) taken = false;
        dropping_characters_ = action != InputAction::Release;
        if (is_modifier(key)) note_modifier(key, action, mods);
        return;
    }
    // Only a press waits: a release always follows its press (a window
    // that saw a key go down must see it come up).
    if (action == InputAction::Release) hold = {};
    if (is_modifier(key)) {
        note_modifier(key, action, mods);
    } else {
        mods_ = mods & INPUT_MODS;
    }
    const InputEvent event{InputEvent::Kind::Key, key, action, mods_};
    if (action == InputAction::Repeat && !is_modifier(key)) {
        // A held key repeating faster than frames come would leave a
        // backlog that goes on acting after the key is let go: while one
        // repeat of it waits, with no other key or button after it, the
        // next is that same one.
        const auto last = std::find_if(queue_.rbegin(), queue_.rend(),
                                       [](const Queued& q) { return q.event.kind != InputEvent::Kind::Char; });
        if (last != queue_.rend() && last->event == event) return;
    }
    queue_.push_back({event, hold.ticket, hold.since});
}

void InputQueue::note_modifier(int key, InputAction action, int mods) {
    // The system reports a modifier key with the modifiers as they were
    // before it; what counts for the events after it is the state it
    // leaves, with the same key on the other side still held.
    const auto side = static_cast<std::size_t>(key - GLFW_KEY_LEFT_SHIFT);
    modifier_keys_[side] = action != InputAction::Release;
    const int bit = 1 << (side % 4);
    const bool held = modifier_keys_[side % 4] || modifier_keys_[side % 4 + 4];
    mods_ = ((mods & INPUT_MODS) & ~bit) | (held ? bit : 0);
}

void InputQueue::character(unsigned int code_point) {
    if (dropping_characters_) return;
    // Typed with the key just before it, under its modifiers.
    queue_.push_back({{InputEvent::Kind::Char, static_cast<int>(std::min<unsigned int>(code_point, 0x7FFFFFFF)),
                       InputAction::Press, mods_}});
}

void InputQueue::button(int button, InputAction action, int mods) {
    dropping_characters_ = false;
    if (button < 0 || button >= INPUT_BUTTONS) return;
    mods_ = mods & INPUT_MODS;
    queue_.push_back({{InputEvent::Kind::Button, button, action, mods_}});
}

void InputQueue::drop_with_characters(std::size_t at) {
    std::size_t end = at + 1;
    while (end < queue_.size() && queue_[end].event.kind == InputEvent::Kind::Char) ++end;
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(at), queue_.begin() + static_cast<std::ptrdiff_t>(end));
}

void InputQueue::verdict(std::uint64_t ticket, bool consumed) {
    if (ticket == 0) return;
    // The verdicts come in the keys' order.
    if (ticket >= late_ticket_) late_ticket_ = 0;
    const auto held = std::find_if(queue_.begin(), queue_.end(), [&](const Queued& q) { return q.ticket == ticket; });
    if (held == queue_.end()) return;
    if (!consumed) {
        held->ticket = 0;
        return;
    }
    const int key = held->event.code;
    const bool pressed = held->event.action == InputAction::Press;
    std::size_t at = static_cast<std::size_t>(held - queue_.begin());
    drop_with_characters(at);
    // A repeat of a key the window holds down goes alone: its release must
    // still come up. A press takes with it what came of the key since, up
    // to its release.
    if (!pressed) return;
    while (at < queue_.size()) {
        const InputEvent& e = queue_[at].event;
        if (e.kind != InputEvent::Kind::Key || e.code != key) {
            ++at;
            continue;
        }
        const bool released = e.action == InputAction::Release;
        drop_with_characters(at);
        if (released) return;
    }
    taken_[static_cast<std::size_t>(key)] = true;
}

void InputQueue::pass_late(InputClock::time_point now) {
    const auto first = std::find_if(queue_.begin(), queue_.end(), [](const Queued& q) { return q.ticket != 0; });
    if (first == queue_.end() || now - first->since < KEY_VERDICT_WITHIN) return;
    for (Queued& q : queue_) {
        late_ticket_ = std::max(late_ticket_, q.ticket);
        q.ticket = 0;
    }
}

std::optional<InputClock::time_point> InputQueue::hold_ends() const {
    for (const Queued& q : queue_) {
        if (q.ticket != 0) return q.since + KEY_VERDICT_WITHIN;
    }
    return std::nullopt;
}

InputFrame InputQueue::next() {
    InputFrame frame;
    frame.mods = frame_mods_;
    bool acted = false;
    bool typed = false;
    while (!queue_.empty() && queue_.front().ticket == 0) {
        const InputEvent& e = queue_.front().event;
        const bool is_char = e.kind == InputEvent::Kind::Char;
        const bool again = changes_state(e) && std::any_of(frame.events.begin(), frame.events.end(), [&](const auto& f) {
                               return f.kind == e.kind && f.code == e.code;
                           });
        if (again) break;
        if (acted && (acts(e) || is_char)) break;
        if ((acted || typed) && e.mods != frame.mods) break;
        frame.mods = e.mods;
        acted = acted || acts(e);
        typed = typed || is_char;
        if (e.kind == InputEvent::Kind::Button) {
            const bool down = e.action != InputAction::Release;
            buttons_[static_cast<std::size_t>(e.code)] = down;
            frame.button_released = frame.button_released || !down;
        }
        frame.events.push_back(e);
        queue_.pop_front();
    }
    frame_mods_ = frame.mods;
    frame.buttons = buttons_;
    return frame;
}

void apply(const InputFrame& frame, ImGuiIO& io) {
    io.KeyRepeatDelay = FLT_MAX;
    for (const InputEvent& e : frame.events) {
        switch (e.kind) {
            case InputEvent::Kind::Key: {
                const bool down = e.action != InputAction::Release;
                io.KeysDown[e.code] = down;
                if (down) restart_press(io, e.code);
                break;
            }
            case InputEvent::Kind::Char:
                io.AddInputCharacter(static_cast<unsigned int>(e.code));
                break;
            case InputEvent::Kind::Button:
                break;
        }
    }
    // Every frame: the backend has just set them from the buttons' state
    // of the moment, which may be ahead of the events given so far.
    for (std::size_t i = 0; i < frame.buttons.size(); ++i) io.MouseDown[i] = frame.buttons[i];
    io.KeyShift = (frame.mods & GLFW_MOD_SHIFT) != 0;
    io.KeyCtrl = (frame.mods & GLFW_MOD_CONTROL) != 0;
    io.KeyAlt = (frame.mods & GLFW_MOD_ALT) != 0;
    io.KeySuper = (frame.mods & GLFW_MOD_SUPER) != 0;
}

FedInput feed_next_frame(InputQueue& queue, ImGuiIO& io, Context& ctx, InputClock::time_point now) {
    queue.pass_late(now);
    const InputFrame frame = queue.next();
    apply(frame, io);
    // A release the frame's logic must know of lands in this frame, not in
    // the one that happened to be drawn when it arrived.
    FrameInput input = ctx.input();
    input.button_released = input.button_released || frame.button_released;
    input.any_modifier = input.any_modifier || frame.mods != 0;
    ctx.set_input(input);
    if (const auto ends = queue.hold_ends()) {
        ctx.request_repaint_after(std::chrono::duration<double>(*ends - now).count());
    }
    FedInput fed;
    fed.more = queue.waiting();
    fed.quit_key = std::any_of(frame.events.begin(), frame.events.end(), [](const InputEvent& e) {
        return e.kind == InputEvent::Kind::Key && e.code == GLFW_KEY_Q && e.action == InputAction::Press &&
               (e.mods & GLFW_MOD_CONTROL) != 0;
    });
    return fed;
}

}  // namespace ui::toolkit
