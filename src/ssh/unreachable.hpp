#pragma once
// When ssh could not reach the server at all, that is what the user needs to
// hear first, not which step was about to run.
#include <optional>
#include <string_view>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::ssh {

// The reason ssh gives on stderr for not reaching the server, when it gave
// one: from "ssh: connect to host H port P: Connection refused" the error
// "cannot reach USER@H:P (connection refused) — is it on?"; from "ssh: Could
// not resolve hostname H: REASON" the error "cannot reach USER@H:P (REASON)
// — is the host name right?". Anything else: nothing.
std::optional<Error> unreachable(const config::Target& target, std::string_view ssh_stderr);

// The same read from the messages of an error (a step's error carries ssh's
// stderr among its causes).
std::optional<Error> unreachable(const config::Target& target, const Error& error);

}  // namespace quorvel::ssh
