#pragma once

namespace quorvel::platform {

// Ignores SIGPIPE; on SIGINT/SIGTERM/SIGHUP forwards the signal to the
// running child, and marks the program as stopping (see stop_requested).
void install_stop_handlers();
// The signal that asked the program to stop, or 0.
int stop_requested();
// Keeps the stop signals away from the calling thread (a helper thread), so
// that they reach the thread that runs the program's steps and children.
void keep_stop_signals_away();

}  // namespace quorvel::platform
