// Orca, the screen reader, run beside a test in its D-Bus session: what it
// says is read from its debug log, where Orca writes every utterance as a
// "SPEECH OUTPUT" line whether or not a synthesizer speaks it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace testutil {

inline constexpr const char* ORCA = "/usr/bin/orca";

class ScreenReader {
public:
    // Starts Orca with a settings directory of its own under `dir`: no
    // speech synthesizer, no braille, no sounds, no tutorial hints, and its
    // messages in English (the window's texts stay Korean), so that what
    // it says is the same on every machine. Throws std::runtime_error when
    // it cannot be started.
    explicit ScreenReader(const std::string& dir);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Waits until Orca listens on the accessibility bus (its log says it
    // has started its event loop); false when it died or the time ran out.
    bool wait_ready(std::chrono::milliseconds limit);
    // Every utterance so far, in order.
    std::vector<std::string> spoken() const;
    // The utterances after the first `since`.
    std::vector<std::string> spoken_since(std::size_t since) const;
    // The first utterance after the first `since` that `heard` accepts,
    // waiting for it; none when the time ran out.
    std::optional<std::string> wait_spoken(std::size_t since, const std::function<bool(const std::string&)>& heard,
                                           std::chrono::milliseconds limit);
    // The whole debug log, for a failure's message.
    std::string log() const;
    bool running() { return orca_->running(); }

private:
    std::string log_;
    std::unique_ptr<Child> orca_;
};

// The utterances of an Orca debug log, in order.
std::vector<std::string> utterances_of(const std::string& log);

}  // namespace testutil
