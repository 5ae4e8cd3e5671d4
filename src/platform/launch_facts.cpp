/*
 * Gathers this process's launch facts on Linux: read_self_exe reads the /proc/self/exe link,
 * executable_dir cuts it to its directory, and ProcLaunchFactsPort::facts fills the remaining
 * facts with fixed values before launch_info hands them to the classifier.
 */
#include "platform/launch_facts.hpp"

#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

#include "ports/launch_classification.hpp"
#include "engine/format.hpp"

namespace platform {
namespace {

std::optional<std::string> read_self_exe() {
    // The link's target may be longer than PATH_MAX on some file systems;
    // grow the buffer until the answer fits.
    std::string buf(PATH_MAX, '\0');
    // A result that fills the whole buffer may be cut short, so the size doubles; tried sizes run
    // from PATH_MAX to eight times it, and a longer target gives nullopt.
    for (int round = 0; round < 4; ++round) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> executable_dir(std::string_view exe) {
    if (exe.empty() || exe.front() != '/') return std::nullopt;
    const std::size_t slash = exe.rfind('/');
    // The last slash is at index 0 only for a file directly in the root: "/vorlix" gives "/",
    // while "/usr/bin/vorlix" gives "/usr/bin".
    if (slash == 0) return std::string("/");
    return std::string(exe.substr(0, slash));
}

ports::LaunchFacts ProcLaunchFactsPort::facts() const {
    ports::LaunchFacts f;
    if (auto exe = read_self_exe()) {
        auto dir = executable_dir(*exe);
        if (dir && engine::format::is_valid_utf8(*dir)) f.bundle_path = std::move(dir);
    }
    f.bundle_id = std::nullopt;
    f.parent_pid = static_cast<std::int32_t>(::getppid());
    f.signing = ports::Signing::Other;
    return f;
}

ports::LaunchInfo launch_info(const LaunchFactsPort& port) { return ports::classify_launch(port.facts()); }

ports::LaunchInfo launch_info() { return launch_info(ProcLaunchFactsPort()); }

}  // namespace platform
