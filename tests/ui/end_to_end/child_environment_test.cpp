// The window tests start the program with an environment of their own
// (testutil::Child): a name they give replaces the one this process was
// started with, so that a test's TMPDIR or DISPLAY is the one its child
// reads, whatever the test was run under.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/testutil.hpp"

namespace {

using namespace std::chrono_literals;

// Sets a variable of this process for one test and puts back what it was.
class EnvSet {
public:
    EnvSet(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~EnvSet() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvSet(const EnvSet&) = delete;
    EnvSet& operator=(const EnvSet&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The entries of `name` in the environment `env` printed, in order.
std::vector<std::string> entries_of(const std::string& env, const std::string& name) {
    std::vector<std::string> out;
    std::istringstream lines(env);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + "=")) out.push_back(line.substr(name.size() + 1));
    }
    return out;
}

TEST(ChildEnvironment, AGivenNameReplacesTheInheritedOneAndANameAloneUnsetsIt) {
    testutil::TempDir out;  // before TMPDIR names a folder that is not there
    const EnvSet tmpdir("TMPDIR", "/inherited/tmp");
    const EnvSet gone("VORLIX_TEST_INHERITED_ONLY", "1");
    testutil::Child child({"/usr/bin/env"}, {"TMPDIR=/given/tmp", "VORLIX_TEST_INHERITED_ONLY", "VORLIX_TEST_NEW=x"},
                          out.path());
    ASSERT_EQ(child.wait_for(10000ms), std::optional<int>(0)) << child.err();
    const std::string env = child.out();
    EXPECT_EQ(entries_of(env, "TMPDIR"), std::vector<std::string>{"/given/tmp"}) << env;
    EXPECT_TRUE(entries_of(env, "VORLIX_TEST_INHERITED_ONLY").empty()) << env;
    EXPECT_EQ(entries_of(env, "VORLIX_TEST_NEW"), std::vector<std::string>{"x"}) << env;
    // What is not named is inherited as it was.
    EXPECT_EQ(entries_of(env, "PATH").size(), std::getenv("PATH") != nullptr ? 1U : 0U) << env;
}

}  // namespace
