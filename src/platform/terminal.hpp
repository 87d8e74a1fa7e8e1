#pragma once
// Whether the program's output goes to a person at a terminal.

namespace quorvel::platform {

// Standard error is a terminal (not a file, pipe, journal or /dev/null).
bool stderr_is_terminal();

}  // namespace quorvel::platform
