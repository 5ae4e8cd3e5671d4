// A temporary directory that stands in for the unprivileged account's own
// home: inside a private mount namespace /etc/passwd is replaced so that the
// account's entry points at it, and the checks run there as the account.
// Root only.
#pragma once

#include <functional>
#include <string>

#include "support/sandbox.hpp"
#include "support/testutil.hpp"

namespace testutil {

class LiveHome {
public:
    // Throws std::runtime_error when the account is missing.
    LiveHome();

    // The home's canonical path, T/home/me, owned by the account.
    const std::string& path() const { return home_; }
    std::string operator/(const std::string& rel) const { return home_ + "/" + rel; }
    const Account& account() const { return account_; }

    // Runs `prepare` as root in the namespace once the password entry points
    // here, then `check` as the account; returns the collected failures.
    std::string run(const std::function<void(Checks&)>& check, const std::function<void()>& prepare = {}) const;

private:
    TempDir dir_;
    Account account_;
    std::string root_;  // dir_ resolved
    std::string home_;
};

}  // namespace testutil
