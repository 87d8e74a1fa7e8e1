#pragma once

namespace quorvel {

// Start-up: askpass answer, tool path, command line, dispatch, final error
// line. Returns the process exit status.
int entry(int argc, char** argv);

}  // namespace quorvel
