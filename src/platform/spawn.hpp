// Running an external tool: by absolute path through posix_spawn, never
// through a shell or PATH, with its standard streams on the null device,
// waiting until it ends. The spawner is a port so that tests can script
// every way a tool ends.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ports/services.hpp"

namespace platform {

class Spawner {
public:
    virtual ~Spawner() = default;
    // Runs `path` with `args` (argv[0] is the path) and waits for it: the
    // raw wait status, or the errno when it could not be started or waited for.
    virtual std::expected<int, int> run(const std::string& path, const std::vector<std::string>& args) = 0;
};

// posix_spawn with the caller's environment, descriptors 0, 1 and 2 on
// /dev/null, every other descriptor closed and SIGPIPE back at its default;
// waitpid retried on EINTR.
class PosixSpawner final : public Spawner {
public:
    std::expected<int, int> run(const std::string& path, const std::vector<std::string>& args) override;
};

// Runs a tool and turns how it ended into a result: a start or wait
// failure is that operating-system error; a signal or an exit code other
// than 0 is an error of kind other naming the tool ("{name} 프로그램이 신호로
// 끝났습니다", "{name} 프로그램이 실패했습니다(종료 코드 {code})"), the name
// being the last component of the path.
ports::IoResult run_tool(Spawner& spawner, const std::string& path, const std::vector<std::string>& args);

// The text for a wait status of `tool`; empty for a clean exit with code 0.
std::string wait_status_text(std::string_view tool, int status);

}  // namespace platform
