// How a window run ended: closed without a self test, or the self test's
// verdict. The launch turns it into the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace ui {

class RunOutcome {
public:
    enum class Kind : std::uint8_t { Closed, Passed, Failed, TimedOut };

    static RunOutcome closed() { return RunOutcome(Kind::Closed, {}); }
    static RunOutcome passed() { return RunOutcome(Kind::Passed, {}); }
    static RunOutcome failed(std::string text) { return RunOutcome(Kind::Failed, std::move(text)); }
    static RunOutcome timed_out() { return RunOutcome(Kind::TimedOut, {}); }

    Kind kind() const { return kind_; }
    // Failed only: why.
    const std::string& text() const { return text_; }

    bool operator==(const RunOutcome&) const = default;

private:
    RunOutcome(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

}  // namespace ui
