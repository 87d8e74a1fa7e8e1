#pragma once
// Starting rclone children: the one place that names the program.
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace quorvel::rclone {

// Runs rclone with the arguments, the environment additions and the streams.
// The error is a failure to start; a non-zero exit is a Completed value.
Result<platform::Completed> run_rclone(const std::vector<std::string>& args, const platform::EnvAdditions& env,
                                       const platform::Streams& streams);

// "rclone failed (exit {code})"-style number: the exit code, or the shell's
// 128 + signal for a child ended by a signal.
std::string exit_text(const platform::ExitStatus& status);

}  // namespace quorvel::rclone
