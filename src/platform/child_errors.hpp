#pragma once
// The two errors every child can end in, worded one way for all of them:
// "could not start {program}" over the system's reason, and "{action} failed
// (exit N)" with what the child wrote on stderr (when it was captured and
// is not empty) as the cause.
#include <string>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace quorvel::platform {

struct ChildNames {
    std::string program;  // "rclone", "ssh"
    std::string action;   // "rclone purge", "deletion"
};

// A run's outcome with both failures turned into errors: the Completed value
// is given back only for a child that exited with 0.
Result<Completed> checked(Result<Completed> done, const ChildNames& names);

// Only the start failure turned into an error, for callers that read a
// non-zero exit themselves (an exit code with a meaning of its own, counts
// in the output).
Result<Completed> started(Result<Completed> done, const std::string& program);

// A child that ended without success, as an error: the message (which says
// what failed and how the child exited) with what the child wrote on stderr as
// its cause, when it wrote anything. When the program has been asked to stop,
// the stop is the error ("stopped by signal N"): the child ended because of it,
// and has usually nothing to say.
Error child_failure(std::string message, const Completed& done);

// Runs the command and checks it (see checked).
Result<Completed> run_checked(const Command& command, const Streams& streams, const ChildNames& names);

}  // namespace quorvel::platform
