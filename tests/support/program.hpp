// Programs the tests start and stop themselves.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testutil {

// `path` started with the arguments and exactly the environment given (no
// shell), killed and reaped when the object goes. Throws when it cannot be
// started; it has executed `path`, and /proc shows its environment, by the
// time the constructor returns.
class Program {
public:
    Program(const std::string& path, std::vector<std::string> args, std::vector<std::string> env);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    pid_t pid() const { return pid_; }

private:
    void wait_for_environment() const;
    pid_t pid_ = 0;
};

// A copy of /bin/sleep at `path` (mode 0755), so that a program can run from
// any folder; with the argument 30 it waits half a minute.
void install_sleep(const std::string& path);

}  // namespace testutil
