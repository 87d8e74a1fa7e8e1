#pragma once

namespace quorvel {

// SIGPIPE is ignored (a closed pipe to a child is an error value, not a
// crash). SIGINT, SIGTERM and SIGHUP do not end the program at once: the
// handler forwards the signal to the running child (rsync, rclone, ssh) and
// records it. A backup then starts nothing further and does not finalise its
// snapshot (it fails with "stopped by signal {n}", leaving the work folder or
// marker for a later clean-up); `run` reports the current target as failed and
// starts no other; and the program exits with 128 + the signal number.
void install_signal_handlers();

}  // namespace quorvel
