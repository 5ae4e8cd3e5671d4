// The classification of a launch from its four facts.
#include "ports/launch_classification.hpp"

#include <string_view>
#include <vector>

namespace ports {
namespace {

// A normal name whose extension (the text after its last ".", when the text
// before that "." is not empty) is exactly "app".
bool is_app_name(std::string_view name) {
    if (name == "..") return false;
    const std::size_t dot = name.rfind('.');
    // A dot at index 0 means an empty stem, so a hidden name such as ".app" is refused.
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "app";
}

}  // namespace

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // The <= gives a trailing slash one last pass: "/A/X.app/" yields an empty final part, which
    // is dropped, leaving "A" and "X.app".
    while (pos <= path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view part = path.substr(pos, end - pos);
        if (!part.empty() && part != ".") out.push_back(part);
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return out;
}

LaunchInfo classify_launch(const LaunchFacts& facts) {
    using K = LaunchKind::Kind;
    const LaunchInfo not_bundle{std::nullopt, LaunchKind::of(K::NotBundle)};

    // An empty path or identifier is treated the same as a missing one.
    if (!facts.bundle_path || facts.bundle_path->empty() || !facts.bundle_id || facts.bundle_id->empty()) {
        return not_bundle;
    }
    const std::string& path = *facts.bundle_path;
    if (path.front() != '/') return not_bundle;
    const auto parts = path_components(path);
    if (parts.empty() || !is_app_name(parts.back())) return not_bundle;

    // Translocation is checked only after the app-name test, so a translocated path not ending in
    // an app name stays NotBundle.
    for (const auto part : parts) {
        if (part == "AppTranslocation") return LaunchInfo{std::nullopt, LaunchKind::of(K::Translocated)};
    }

    // Only a launchd parent yields Bundle; the path is kept for FromTerminal too.
    if (facts.parent_pid == 1) return LaunchInfo{path, LaunchKind::bundle(facts.signing)};
    return LaunchInfo{path, LaunchKind::of(K::FromTerminal)};
}

}  // namespace ports
