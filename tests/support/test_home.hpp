// A marked test home in a fresh temporary directory.
#pragma once

#include <stdexcept>
#include <string>

#include "engine/home.hpp"
#include "support/testutil.hpp"

namespace testutil {

class TestHome {
public:
    // The marker file is written as soon as the directory exists, and write_file throws if it
    // cannot be created, so no TestHome is left without it.
    TestHome() { write_file(dir_ / ".vorlix-fixture", "vorlix fixture home v1\n"); }
    std::string operator/(const std::string& rel) const { return dir_ / rel; }
    const std::string& path() const { return dir_.path(); }

    // Throws runtime_error when engine::Home::fixture gives an empty result; otherwise the Home is
    // moved out of the returned optional.
    engine::Home open() const {
        auto home = engine::Home::fixture(dir_.path());
        if (!home) throw std::runtime_error("the test home does not open");
        return std::move(*home);
    }

private:
    TempDir dir_;
};

}  // namespace testutil
