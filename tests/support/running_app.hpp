// A running application as a snapshot lists it, for the tests that build
// snapshots by hand.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "engine/running_apps.hpp"

namespace testutil {

inline engine::RunningApp app(std::optional<std::string> id, std::optional<std::string> name = std::nullopt,
                              std::optional<std::string> exe = std::nullopt) {
    return engine::RunningApp{std::move(id), std::move(name), std::move(exe)};
}

}  // namespace testutil
