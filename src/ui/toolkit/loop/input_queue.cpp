#include "ui/toolkit/loop/input_queue.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>
#include <utility>

#include "ui/toolkit/context.hpp"

namespace ui::toolkit::loop {

namespace {

static_assert(INPUT_MODS == (GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER));
static_assert(GLFW_KEY_RIGHT_SUPER - GLFW_KEY_LEFT_SHIFT == 7 && GLFW_KEY_RIGHT_SHIFT - GLFW_KEY_LEFT_SHIFT == 4);
static_assert(GLFW_KEY_LAST < static_cast<int>(sizeof(ImGuiIO::KeysDown) / sizeof(bool)));
static_assert(GLFW_KEY_LAST < 512);

// The modifier keys in GLFW's order: left shift, control, alt, super, then
// the right ones; the index modulo 4 is the bit's position.
bool is_modifier(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

using Kind = InputEvent::Kind;

// Whether the two change the same state that ImGui reads once a frame: the
// same key or button, whether the pointer is inside, the focus.
bool same_state(const InputEvent& a, const InputEvent& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Kind::Key:
        case Kind::Button:
            return a.code == b.code;
        case Kind::Enter:
        case Kind::Focus:
            return true;
        case Kind::Char:
        case Kind::Wheel:
        case Kind::Move:
            return false;
    }
    return false;
}

// What ImGui acts on when it reads it: a press or repeat of a key other
// than a modifier, either change of a button, the wheel, the focus (a
// window losing it lets go of every key in the frame it reads that).
bool acts(const InputEvent& e) {
    switch (e.kind) {
        case Kind::Key:
            return e.action != InputAction::Release && !is_modifier(e.code);
        case Kind::Button:
        case Kind::Wheel:
        case Kind::Focus:
            return true;
        case Kind::Char:
        case Kind::Move:
        case Kind::Enter:
            return false;
    }
    return false;
}

// Where the pointer is, for what acts after it in the frame.
bool places_pointer(const InputEvent& e) { return e.kind == Kind::Move || e.kind == Kind::Enter; }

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

ImVec2 pointer_pixels(const WindowPointer& p) {
    if (!p.inside && !p.focused) return ImVec2(-FLT_MAX, -FLT_MAX);
    return ImVec2(static_cast<float>(p.x), static_cast<float>(p.y));
}

ImVec2 pointer_points(const WindowPointer& p, float scale) {
    const ImVec2 at = pointer_pixels(p);
    if (scale == 1.0F || !ImGui::IsMousePosValid(&at)) return at;
    return ImVec2(at.x / scale, at.y / scale);
}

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
    const InputEvent event{Kind::Key, key, action, mods_};
    if (action == InputAction::Repeat && !is_modifier(key)) {
        // A held key repeating faster than frames come would leave a
        // backlog that goes on acting after the key is let go: while one
        // repeat of it waits, with nothing after it that acts or is a key,
        // the next is that same one (a key does not care where the pointer
        // went meanwhile).
        const auto last = std::find_if(queue_.rbegin(), queue_.rend(), [](const Queued& q) {
            return q.event.kind != Kind::Char && !places_pointer(q.event);
        });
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
    queue_.push_back({{Kind::Char, static_cast<int>(std::min<unsigned int>(code_point, 0x7FFFFFFF)),
                       InputAction::Press, mods_}});
}

void InputQueue::button(int button, InputAction action, int mods) {
    dropping_characters_ = false;
    if (button < 0 || button >= INPUT_BUTTONS) return;
    mods_ = mods & INPUT_MODS;
    queue_.push_back({{Kind::Button, button, action, mods_}});
}

void InputQueue::wheel(double x, double y) {
    // Turns that wait one after another are one turn, where the pointer is:
    // ImGui adds up a frame's anyway. Under the modifiers of the moment.
    if (!queue_.empty() && queue_.back().event.kind == Kind::Wheel && queue_.back().event.mods == mods_) {
        queue_.back().event.x += x;
        queue_.back().event.y += y;
        return;
    }
    queue_.push_back({{Kind::Wheel, 0, InputAction::Press, mods_, x, y}});
}

void InputQueue::move(double x, double y) {
    // Only the last place of a run of moves is ever read.
    if (!queue_.empty() && queue_.back().event.kind == Kind::Move) {
        queue_.back().event.x = x;
        queue_.back().event.y = y;
        return;
    }
    queue_.push_back({{Kind::Move, 0, InputAction::Press, mods_, x, y}});
}

void InputQueue::enter(bool inside) { queue_.push_back({{Kind::Enter, inside ? 1 : 0, InputAction::Press, mods_}}); }

void InputQueue::focus(bool focused) {
    queue_.push_back({{Kind::Focus, focused ? 1 : 0, InputAction::Press, mods_}});
}

void InputQueue::drop_with_characters(std::size_t at) {
    std::size_t end = at + 1;
    while (end < queue_.size() && queue_[end].event.kind == Kind::Char) ++end;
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
        if (e.kind != Kind::Key || e.code != key) {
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
    if (first == queue_.end() || now - first->since < access::KEY_VERDICT_WITHIN) return;
    for (Queued& q : queue_) {
        late_ticket_ = std::max(late_ticket_, q.ticket);
        q.ticket = 0;
    }
}

std::optional<InputClock::time_point> InputQueue::hold_ends() const {
    for (const Queued& q : queue_) {
        if (q.ticket != 0) return q.since + access::KEY_VERDICT_WITHIN;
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
        const bool is_char = e.kind == Kind::Char;
        const bool places = places_pointer(e);
        const bool again = std::any_of(frame.events.begin(), frame.events.end(),
                                       [&](const InputEvent& f) { return same_state(f, e); });
        if (again) break;
        if (acted && (acts(e) || is_char || places)) break;
        // Where the pointer is takes no modifiers.
        if (!places) {
            if ((acted || typed) && e.mods != frame.mods) break;
            frame.mods = e.mods;
        }
        acted = acted || acts(e);
        typed = typed || is_char;
        switch (e.kind) {
            case Kind::Button: {
                const bool down = e.action != InputAction::Release;
                buttons_[static_cast<std::size_t>(e.code)] = down;
                frame.button_released = frame.button_released || !down;
                break;
            }
            case Kind::Wheel:
                frame.wheel_x += e.x;
                frame.wheel_y += e.y;
                break;
            case Kind::Move:
                handed_.x = e.x;
                handed_.y = e.y;
                break;
            case Kind::Enter:
                handed_.inside = e.code != 0;
                break;
            case Kind::Focus:
                handed_.focused = e.code != 0;
                break;
            case Kind::Key:
            case Kind::Char:
                break;
        }
        frame.events.push_back(e);
        queue_.pop_front();
    }
    frame_mods_ = frame.mods;
    frame.buttons = buttons_;
    frame.pointer = handed_;
    return frame;
}

void apply(const InputFrame& frame, ImGuiIO& io) {
    io.KeyRepeatDelay = FLT_MAX;
    for (const InputEvent& e : frame.events) {
        switch (e.kind) {
            case Kind::Key: {
                const bool down = e.action != InputAction::Release;
                io.KeysDown[e.code] = down;
                if (down) restart_press(io, e.code);
                break;
            }
            case Kind::Char:
                io.AddInputCharacter(static_cast<unsigned int>(e.code));
                break;
            case Kind::Focus:
                io.AddFocusEvent(e.code != 0);
                break;
            case Kind::Button:
            case Kind::Wheel:
            case Kind::Move:
            case Kind::Enter:
                break;
        }
    }
    // Every frame: the state the events so far leave, not the window's of
    // the moment, which may be ahead of them.
    for (std::size_t i = 0; i < frame.buttons.size(); ++i) io.MouseDown[i] = frame.buttons[i];
    io.MousePos = pointer_pixels(frame.pointer);
    io.MouseWheelH += static_cast<float>(frame.wheel_x);
    io.MouseWheel += static_cast<float>(frame.wheel_y);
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
    input.focused = input.focused && frame.pointer.focused;
    ctx.set_input(input);
    if (const auto ends = queue.hold_ends()) {
        ctx.request_repaint_after(std::chrono::duration<double>(*ends - now).count());
    }
    FedInput fed;
    fed.more = queue.waiting();
    fed.quit_key = std::any_of(frame.events.begin(), frame.events.end(), [](const InputEvent& e) {
        return e.kind == Kind::Key && e.code == GLFW_KEY_Q && e.action == InputAction::Press &&
               (e.mods & GLFW_MOD_CONTROL) != 0;
    });
    return fed;
}

}  // namespace ui::toolkit::loop
