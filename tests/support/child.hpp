// A program started in the background with extra environment entries, its
// standard output and error kept in files; killed if still running when the
// object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/testutil.hpp"

namespace testutil {

// Where a child's standard output and error go when no directory is named:
// this process's own, or files of the child's own that are shown on this
// process's standard output when the object goes while the running test has
// failed (what the program said is often why), then removed with it.
enum class ChildOutput { Inherited, ShownOnFailure };

class Child {
public:
    // `env_extra`: changes to this process's environment ("NAME=value" sets,
    // replacing an inherited entry of the name; "NAME" alone unsets).
    // With `output_dir`, standard output and error go to "out" and "err" in it.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
          std::optional<std::string> output_dir = std::nullopt);
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra, ChildOutput output);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once it has exited within the time (-1 for a signal
    // death); none otherwise.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    // What it wrote so far (empty without an output directory).
    std::string out() const;
    std::string err() const;
    // For a failure message: whether it still runs or how it ended.
    std::string how_it_is();
    // Once it has exited: its peak resident memory in KiB.
    long max_rss_kb() const { return max_rss_kb_; }

private:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
          std::unique_ptr<TempDir> own_dir);
    void poll();
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string name_;
    std::unique_ptr<TempDir> own_dir_;
    std::optional<std::string> output_dir_;
    long max_rss_kb_ = 0;
};

}  // namespace testutil
