#pragma once
// The system-specific half of the process runner (process.cpp on POSIX,
// process_windows.cpp on Windows): starts the child with exactly the streams
// asked for and waits for it. `run` puts quiet mode on top.
#include "platform/process.hpp"

namespace quorvel::platform {

Result<Completed> run_child(const Command& command, const Streams& streams);

}  // namespace quorvel::platform
