#pragma once
// Local system accounts: the ones the test servers log users in to, and a
// second user of this machine who plays the other local user in the tests of
// what one user can do to another.
#include <unistd.h>

#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace quorvel::test {

// Runs a set-up tool to completion, with input on its stdin when not empty;
// "" when it succeeded, otherwise the error text (could not start, or its
// output when it failed).
std::string run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& input = "");

// Creates the account when it is missing (useradd -m, login shell /bin/sh)
// and sets its password; "" when done, otherwise the last tool's error text.
// Needs root.
std::string ensure_test_account(const std::string& user, const std::string& password);

// Another user of this machine: an ordinary account with a home folder.
struct LocalUser {
    std::string name;
    unsigned uid = 0;
    unsigned gid = 0;
    std::string home;  // from the account database
};

// Creates the account "quorvelother" when missing (root only) and fills
// `user`; "" when done, otherwise why not.
std::string ensure_other_user(LocalUser& user);

// The words that run a program as the user (setpriv with the account's ids
// and groups); the program and its arguments follow them.
std::vector<std::string> as_user(const LocalUser& user);

// In a test body or SetUp: fills `user` with the second account, creating it
// when missing; without it (not root, or the account cannot be made) the test
// is skipped, and under CI=true it fails.
#define QUORVEL_REQUIRE_OTHER_USER(user)                                                                   \
    do {                                                                                                   \
        std::string why_not = ::geteuid() == 0 ? ensure_other_user(user) : "the tests do not run as root"; \
        if (!why_not.empty()) {                                                                            \
            if (in_ci()) FAIL() << "no second account: " << why_not;                                       \
            GTEST_SKIP() << "no second account: " << why_not;                                              \
        }                                                                                                  \
    } while (0)

}  // namespace quorvel::test
