// The one home directory the engine works under.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/types.hpp"

namespace engine {

// Why a home cannot be opened, in variant order.
struct HomeError {
    enum class Kind : std::uint8_t {
        RunningAsRoot,
        NoPasswdEntry,
        NotAbsolute,
        TooShallow,
        NotDirectory,
        NotOwnedByUser,
        MissingFixtureMarker,
        OverlapsLiveHome,
        Io,
    };
    Kind kind = Kind::Io;
    int err = 0;  // errno for Io; 0 when the failure carried none

    static HomeError io(int e) { return HomeError{Kind::Io, e}; }
    bool operator==(const HomeError&) const = default;
};

}  // namespace engine
