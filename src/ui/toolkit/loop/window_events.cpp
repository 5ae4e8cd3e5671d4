// The window's callbacks into its Events, and GLFW's errors.
#include "ui/toolkit/loop/window_events.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// GLFW's native access on X11, declared here: its own header pulls in the
// headers of X extensions this program does not use.
extern "C" {
struct _XDisplay;
GLFWAPI struct _XDisplay* glfwGetX11Display(void);
}

#include <mutex>
#include <utility>

#include "ui/toolkit/x11/x_keys.hpp"

namespace ui::toolkit::loop {

namespace {

std::mutex g_error_mu;
std::string g_last_error;

// GLFW's modifier bits (lock keys included) as X's modifier mask, the
// masks GLFW made them from.
std::uint32_t x_state(int mods) {
    std::uint32_t state = 0;
    if ((mods & GLFW_MOD_SHIFT) != 0) state |= x11::x_keys::SHIFT_MASK;
    if ((mods & GLFW_MOD_CAPS_LOCK) != 0) state |= x11::x_keys::LOCK_MASK;
    if ((mods & GLFW_MOD_CONTROL) != 0) state |= x11::x_keys::CONTROL_MASK;
    if ((mods & GLFW_MOD_ALT) != 0) state |= x11::x_keys::MOD1_MASK;
    if ((mods & GLFW_MOD_NUM_LOCK) != 0) state |= x11::x_keys::MOD2_MASK;
    if ((mods & GLFW_MOD_SUPER) != 0) state |= x11::x_keys::MOD4_MASK;
    return state;
}

// Offers the key to the screen reader's listeners, as a toolkit does before
// its widgets see it; a press waits for their verdict, if any will come.
KeyHold offer_to_bridge(const Events& e, int scancode, int action, int mods) {
    if (e.bridge == nullptr) return {};
    const InputClock::time_point now = InputClock::now();
    // Under X, GLFW's scancode is the X key code.
    x11::x_keys::XKey x = x11::x_keys::key_of(glfwGetX11Display(), scancode, x_state(mods));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    access::KeyOffer offer{
        action != GLFW_RELEASE,        x.keysym, x.keycode, x.state, std::move(x.text), std::move(x.name),
        static_cast<std::uint32_t>(ms)};
    return KeyHold{e.bridge->offer_key(std::move(offer), action != GLFW_RELEASE), now};
}

// The pointer's place asked of the server, where no event gives it.
void ask_pointer(GLFWwindow* w, Events& e) {
    glfwGetCursorPos(w, &e.pointer.x, &e.pointer.y);
    e.input.move(e.pointer.x, e.pointer.y);
}

}  // namespace

void on_glfw_error(int code, const char* description) {
    std::lock_guard lock(g_error_mu);
    g_last_error = description != nullptr && *description != '\0' ? description : "GLFW error " + std::to_string(code);
}

std::string last_glfw_error(std::string_view fallback) {
    std::lock_guard lock(g_error_mu);
    return g_last_error.empty() ? std::string(fallback) : g_last_error;
}

void forget_glfw_error() {
    std::lock_guard lock(g_error_mu);
    g_last_error.clear();
}

Events& events_of(GLFWwindow* w) { return *static_cast<Events*>(glfwGetWindowUserPointer(w)); }

void install_callbacks(GLFWwindow* w) {
    // ImGui's backend installs none of its own: everything goes through the
    // queue, in order, so that nothing overtakes a key held for a screen
    // reader and a click lands where the pointer was when it came.
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
        auto& e = events_of(win);
        e.moved = true;
        e.pointer.x = x;
        e.pointer.y = y;
        e.input.move(x, y);
    });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
        auto& e = events_of(win);
        e.any = true;
        if (action == GLFW_RELEASE) e.button_released = true;
        e.input.button(button, input_action(action), mods);
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double x, double y) {
        auto& e = events_of(win);
        e.any = true;
        e.input.wheel(x, y);
    });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int scancode, int action, int mods) {
        auto& e = events_of(win);
        e.any = true;
        e.input.key(key, input_action(action), mods, offer_to_bridge(e, scancode, action, mods));
    });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int c) {
        auto& e = events_of(win);
        e.any = true;
        e.input.character(c);
    });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        auto& e = events_of(win);
        e.any = true;
        e.pointer.focused = focused == GLFW_TRUE;
        // A focused window follows the pointer outside it too, from where it is now.
        if (e.pointer.focused && !e.pointer.inside) ask_pointer(win, e);
        e.input.focus(e.pointer.focused);
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
        auto& e = events_of(win);
        e.any = true;
        e.pointer.inside = entered == GLFW_TRUE;
        // Leaving reports no position: the last one inside would still hover.
        if (!e.pointer.inside) ask_pointer(win, e);
        e.input.enter(e.pointer.inside);
    });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int width, int height) {
        auto& e = events_of(win);
        e.any = true;
        e.width = width;
        e.height = height;
    });
    glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int width, int height) {
        auto& e = events_of(win);
        e.any = true;
        e.fb_width = width;
        e.fb_height = height;
    });
    glfwSetWindowPosCallback(w, [](GLFWwindow* win, int x, int y) {
        auto& e = events_of(win);
        e.any = true;  // another part of it may be on the screen now
        e.placed = true;
        e.x = x;
        e.y = y;
    });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) {
        auto& e = events_of(win);
        e.any = true;
        e.exposed = true;
    });
    glfwSetWindowCloseCallback(w, [](GLFWwindow* win) {
        // The application's logic decides; the loop closes after the frame
        // unless the frame sent a cancel-close.
        glfwSetWindowShouldClose(win, GLFW_FALSE);
        auto& e = events_of(win);
        e.any = true;
        e.close_requested = true;
    });
}

void ask_window_state(GLFWwindow* w, Events& e) {
    glfwGetWindowSize(w, &e.width, &e.height);
    glfwGetFramebufferSize(w, &e.fb_width, &e.fb_height);
    e.pointer.focused = glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE;
    e.pointer.inside = glfwGetWindowAttrib(w, GLFW_HOVERED) == GLFW_TRUE;
    glfwGetCursorPos(w, &e.pointer.x, &e.pointer.y);
    e.input.start(e.pointer);
}

}  // namespace ui::toolkit::loop
