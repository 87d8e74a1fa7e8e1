#pragma once
// Local system accounts that the test servers log users in to.
#include <string>
#include <vector>

namespace quorvel::test {

// Runs a set-up tool to completion, with input on its stdin when not empty;
// "" when it succeeded, otherwise the error text (could not start, or its
// output when it failed).
std::string run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& input = "");

// Creates the account when it is missing (useradd -m, login shell /bin/sh)
// and sets its password; "" when done, otherwise the last tool's error text.
// Needs root.
std::string ensure_test_account(const std::string& user, const std::string& password);

}  // namespace quorvel::test
