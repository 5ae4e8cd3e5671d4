// A spawner that runs nothing: it records each call and answers with the
// next scripted outcome (a wait status or an errno); once the script is
// used up every further call fails with ENOEXEC.
#pragma once

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/spawn.hpp"

namespace testutil {

class FakeSpawner final : public platform::Spawner {
public:
    struct Call {
        std::string path;
        std::vector<std::string> args;
    };

    explicit FakeSpawner(std::deque<std::expected<int, int>> script = {}) : script_(std::move(script)) {}

    std::expected<int, int> run(const std::string& path, const std::vector<std::string>& args) override {
        calls.push_back({path, args});
        if (script_.empty()) return std::unexpected(ENOEXEC);
        auto next = script_.front();
        script_.pop_front();
        return next;
    }

    std::vector<Call> calls;

private:
    std::deque<std::expected<int, int>> script_;
};

}  // namespace testutil
