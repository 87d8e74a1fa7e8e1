#pragma once
// The ssh options quorvel passes on every call, written once for the tests
// that check a command line: the option words, and the same words as the
// text of rsync's remote shell (-e), which joins them with spaces.
#include <initializer_list>
#include <string>
#include <vector>

namespace quorvel::test {

// How long ssh waits to connect and how long a silent server is borne: the
// last options of every ssh call.
inline const std::vector<std::string> k_ssh_bounds = {"-o", "ConnectTimeout=8",     "-o", "ServerAliveInterval=15",
                                                      "-o", "ServerAliveCountMax=4"};
// A login by password (one prompt, answered by the askpass helper).
inline const std::vector<std::string> k_ssh_password = {
    "-o", "PasswordAuthentication=yes", "-o", "KbdInteractiveAuthentication=yes", "-o", "NumberOfPasswordPrompts=1"};
// The default host-key policy: trust on first contact, refuse a changed key.
inline const std::vector<std::string> k_ssh_accept_new = {"-o", "StrictHostKeyChecking=accept-new"};

// The words joined with spaces, as rsync's -e text holds them.
inline std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

// The words in order, as one argument list.
inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace quorvel::test
