// Start-up helpers: home error texts and the empty running-applications source.
#pragma once

#include <string>

#include "engine/home.hpp"
#include "engine/running_apps.hpp"

namespace cli {

// The Korean text of a home error.
std::string home_error_text(const engine::HomeError& error);

// Writes "vorlix: 홈을 열 수 없습니다: {text}\n" to standard error.
void print_home_error(const engine::HomeError& error);

// "{strerror} (os error {errno})", the shared form of an operating-system error.
std::string os_error_text(int err);

// A source whose snapshot is always present and empty: nothing running on
// the machine can block an item of a test home.
class EmptyApps final : public engine::RunningApps {
public:
    engine::AppsSnapshot snapshot() const override { return engine::AppsSnapshot::of({}); }
};

}  // namespace cli
