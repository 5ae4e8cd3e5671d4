#include "engine/guard.hpp"

#include <vector>

#include "engine/format.hpp"

namespace engine::catalog {

namespace {

constexpr std::string_view NAMELESS_APP = "이름 없는 앱";

// The components of a path: "/" for the root of an absolute path, then every
// non-empty part between separators. ".." stays as itself; "." names nothing
// and is dropped, except at the start of a relative path.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/') out.push_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && (part != "." || (start == 0 && out.empty()))) out.push_back(part);
        start = slash + 1;
    }
    return out;
}

// Whether `exe` is the item at `item` or lies inside it.
bool inside(const std::vector<std::string_view>& item, std::string_view exe) {
    if (item.empty()) return false;
    auto e = components(exe);
    if (e.size() < item.size()) return false;
    for (std::size_t i = 0; i < item.size(); ++i) {
        if (!ascii_ieq(item[i], e[i])) return false;
    }
    return true;
}

// `longer` continues `shorter` with a "." right after it.
bool dotted_continuation(std::string_view longer, std::string_view shorter) {
    return longer.size() > shorter.size() && ascii_istarts_with(longer, shorter) && longer[shorter.size()] == '.';
}

bool matches_item_name(const RunningApp& app, std::string_view n) {
    if (app.bundle_id && !app.bundle_id->empty()) {
        std::string_view b = *app.bundle_id;
        if (ascii_ieq(n, b) || dotted_continuation(n, b) || dotted_continuation(b, n)) return true;
        std::size_t dot = b.rfind('.');
        std::string_view last = dot == std::string_view::npos ? b : b.substr(dot + 1);
        if (ascii_ieq(n, last)) return true;
    }
    return app.name && ascii_ieq(*app.name, n);
}

// The first application, in order, whose executable lies inside the item.
const RunningApp* executable_inside(const std::vector<RunningApp>& apps, const std::vector<std::string_view>& item) {
    for (const auto& app : apps) {
        if (app.executable && inside(item, *app.executable)) return &app;
    }
    return nullptr;
}

}  // namespace

GuardVerdict guard_verdict(const CategorySpec& spec, std::string_view name, std::string_view path,
                           const AppsSnapshot& snapshot) {
    using G = AppGuard::Kind;
    const auto item = components(path);
    if (!snapshot.present()) {
        // Without a trusted list, a program seen running from inside the
        // item still blocks it; everything else is as unknown as before.
        if (const RunningApp* app = executable_inside(snapshot.untrusted, item)) {
            return GuardVerdict::running(app_label(*app));
        }
        return spec.guard.kind == G::None ? GuardVerdict::clear() : GuardVerdict::unknown();
    }
    const auto& apps = *snapshot.apps;

    if (const RunningApp* app = executable_inside(apps, item)) return GuardVerdict::running(app_label(*app));

    switch (spec.guard.kind) {
        case G::None:
            return GuardVerdict::clear();
        case G::Apps:
            for (const auto& app : apps) {
                if (!app.bundle_id || app.bundle_id->empty()) continue;
                for (std::string_view id : spec.guard.bundle_ids) {
                    if (ascii_ieq(*app.bundle_id, id)) return GuardVerdict::running(app_label(app));
                }
            }
            return GuardVerdict::clear();
        case G::ByItemName:
            if (apps.empty() || name.empty()) return GuardVerdict::clear();
            for (const auto& app : apps) {
                if (matches_item_name(app, name)) return GuardVerdict::running(app_label(app));
            }
            return GuardVerdict::clear();
    }
    return GuardVerdict::clear();
}

std::string app_label(const RunningApp& app) {
    std::string out;
    if (app.bundle_id && !app.bundle_id->empty()) {
        format::push_sanitized(*app.bundle_id, out);
        return out;
    }
    if (app.name && !app.name->empty()) {
        format::push_sanitized(*app.name, out);
        return out;
    }
    if (app.executable) {
        auto comps = components(*app.executable);
        if (!comps.empty()) {
            std::string_view last = comps.back();
            if (last != "/" && last != "." && last != "..") return format::display_name(last);
        }
    }
    return std::string(NAMELESS_APP);
}

}  // namespace engine::catalog
