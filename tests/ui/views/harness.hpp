// Drives the views through real frames without a window: an ImGui context
// with the window's theme and fonts baked into an atlas. Input goes
// through ImGui's IO as the window's backend would set it, frame by frame.
// Baking the Korean fonts takes a while, so every harness shares one atlas
// (and the toolkit context that knows its fonts); each has its own ImGui
// context, so no frame state leaks from one test into the next.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/style.hpp"
#include "ui/views/draw.hpp"
#include "ui/toolkit/access/a11y.hpp"
#include "ui/views/view_state.hpp"

namespace viewtest {

using ui::toolkit::access::a11y::Node;
using ui::toolkit::access::a11y::Role;

class Harness {
public:
    explicit Harness(float width = 960.0F, float height = 640.0F, bool dark = false);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    void resize(float width, float height);

    // One frame of the views; returns the messages they appended.
    std::vector<app::Msg> frame(const app::AppState& state);
    // One frame of `body` alone, inside a plain window covering the display
    // (for the widgets on their own).
    void frame_with(const std::function<void()>& body);
    // Several frames with no input change; the messages of all of them.
    std::vector<app::Msg> frames(const app::AppState& state, int n);

    // The pointer: moves, then presses and releases over the widget's centre
    // across frames, as a click arrives from the window. The messages of
    // every frame, in order.
    std::vector<app::Msg> click(const app::AppState& state, const Node& node);
    std::vector<app::Msg> click_at(const app::AppState& state, float x, float y);
    // A click through accessibility, as the bridge delivers it: for the
    // widget's id on the page and in the window it was published with, in
    // one frame. The messages of that frame.
    std::vector<app::Msg> access_click(const app::AppState& state, const Node& node);
    // A key pressed in one frame and released in the next.
    std::vector<app::Msg> key(const app::AppState& state, ImGuiKey key, bool shift = false);

    const ui::toolkit::access::a11y::Record& record() const;
    // The widget of the role and label in the last frame; fails the test when absent.
    const Node& find(Role role, std::string_view label) const;
    bool has(Role role, std::string_view label) const;
    // Every label text of the last frame, in drawing order.
    std::vector<std::string> labels() const;

    ui::views::ViewState view;
    ImGuiContext* imgui() { return imgui_; }

private:
    ImGuiContext* imgui_ = nullptr;
    bool dark_ = false;
};

// The atlas and the toolkit context every harness shares.
struct SharedFonts {
    ImGuiContext* owner = nullptr;
    ui::toolkit::Context ctx;

    static SharedFonts& get() {
        static SharedFonts* shared = [] {
            auto* s = new SharedFonts;
            s->owner = ImGui::CreateContext();
            ImGui::SetCurrentContext(s->owner);
            ImGui::GetIO().IniFilename = nullptr;
            ImGui::GetIO().LogFilename = nullptr;
            ui::toolkit::set_current(&s->ctx);
            ui::theme::apply_both(s->ctx);
            ui::theme::install_fonts(s->ctx);
            ui::theme::apply_both(s->ctx);
            s->ctx.build_fonts();
            unsigned char* pixels = nullptr;
            int w = 0;
            int h = 0;
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
            return s;
        }();
        return *shared;
    }
};

// The window drawn in the last frame whose name holds `part`; null when none.
ImGuiWindow* window_named(std::string_view part);

// The kinds of the messages, by their index in Msg::Data, in order.
std::vector<std::size_t> kinds(const std::vector<app::Msg>& msgs);

template <class T>
constexpr std::size_t kind_of() {
    return app::Msg::Data(T{}).index();
}



inline Harness::Harness(float width, float height, bool dark) : dark_(dark) {
    auto& shared = SharedFonts::get();
    ImGui::SetCurrentContext(shared.owner);
    imgui_ = ImGui::CreateContext(ImGui::GetIO().Fonts);
    ImGui::SetCurrentContext(imgui_);
    ui::toolkit::set_current(&shared.ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
    io.MousePos = ImVec2(-1.0F, -1.0F);
}

inline Harness::~Harness() {
    ImGui::SetCurrentContext(imgui_);
    ui::toolkit::access::a11y::forget_current();
    ImGui::DestroyContext(imgui_);
    ImGui::SetCurrentContext(SharedFonts::get().owner);
}

inline void Harness::resize(float width, float height) {
    ImGui::SetCurrentContext(imgui_);
    ImGui::GetIO().DisplaySize = ImVec2(width, height);
}

inline std::vector<app::Msg> Harness::frame(const app::AppState& state) {
    auto& shared = SharedFonts::get();
    ImGui::SetCurrentContext(imgui_);
    ui::toolkit::set_current(&shared.ctx);
    shared.ctx.set_theme_preference(dark_ ? ui::toolkit::ThemePreference::Dark : ui::toolkit::ThemePreference::Light);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0F / 60.0F;
    ui::toolkit::to_imgui(shared.ctx.style(), ImGui::GetStyle());
    std::vector<app::Msg> out;
    ImGui::NewFrame();
    ui::views::draw(state, view, out);
    ImGui::Render();
    return out;
}

inline void Harness::frame_with(const std::function<void()>& body) {
    auto& shared = SharedFonts::get();
    ImGui::SetCurrentContext(imgui_);
    ui::toolkit::set_current(&shared.ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0F / 60.0F;
    ui::toolkit::to_imgui(shared.ctx.style(), ImGui::GetStyle());
    ImGui::NewFrame();
    ui::toolkit::access::a11y::current().clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
    ImGui::Render();
}

inline std::vector<app::Msg> Harness::frames(const app::AppState& state, int n) {
    std::vector<app::Msg> all;
    for (int i = 0; i < n; ++i) {
        for (auto& m : frame(state)) all.push_back(std::move(m));
    }
    return all;
}

inline std::vector<app::Msg> Harness::click_at(const app::AppState& state, float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<app::Msg> all;
    auto step = [&] {
        for (auto& m : frame(state)) all.push_back(std::move(m));
    };
    io.MousePos = ImVec2(x, y);
    step();
    io.MouseDown[0] = true;
    step();
    io.MouseDown[0] = false;
    step();
    return all;
}

inline std::vector<app::Msg> Harness::click(const app::AppState& state, const Node& node) {
    const float x = node.rect.cx();
    const float y = node.rect.cy();
    return click_at(state, x, y);
}

inline std::vector<app::Msg> Harness::access_click(const app::AppState& state, const Node& node) {
    ImGui::SetCurrentContext(imgui_);
    auto& record = ui::toolkit::access::a11y::current();
    record.deliver(ui::toolkit::access::a11y::Click{node.id, record.page(), node.root});
    auto msgs = frame(state);
    ImGui::SetCurrentContext(imgui_);
    ui::toolkit::access::a11y::current().deliver(std::nullopt);
    return msgs;
}

inline std::vector<app::Msg> Harness::key(const app::AppState& state, ImGuiKey k, bool shift) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<app::Msg> all;
    io.KeyShift = shift;
    io.KeysDown[k] = true;
    for (auto& m : frame(state)) all.push_back(std::move(m));
    io.KeysDown[k] = false;
    io.KeyShift = false;
    for (auto& m : frame(state)) all.push_back(std::move(m));
    return all;
}

inline const ui::toolkit::access::a11y::Record& Harness::record() const {
    ImGui::SetCurrentContext(imgui_);
    return ui::toolkit::access::a11y::current();
}

inline const Node& Harness::find(Role role, std::string_view label) const {
    const Node* n = record().find(role, label);
    if (n == nullptr) {
        ADD_FAILURE() << "no widget labelled \"" << label << "\"";
        static const Node none;
        return none;
    }
    return *n;
}

inline bool Harness::has(Role role, std::string_view label) const { return record().find(role, label) != nullptr; }

inline std::vector<std::string> Harness::labels() const {
    std::vector<std::string> out;
    for (const auto& n : record().nodes()) {
        if (n.role == Role::Label) out.push_back(n.label);
    }
    return out;
}

inline ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
    }
    return nullptr;
}

inline std::vector<std::size_t> kinds(const std::vector<app::Msg>& msgs) {
    std::vector<std::size_t> out;
    for (const auto& m : msgs) out.push_back(m.data.index());
    return out;
}

}  // namespace viewtest
