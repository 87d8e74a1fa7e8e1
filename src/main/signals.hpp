#pragma once

namespace quorvel {

// SIGPIPE is ignored (a closed pipe to a child is an error value, not a
// crash). SIGINT, SIGTERM and SIGHUP are forwarded to the running child and
// then end the program with the conventional status, so a stopped run never
// goes on to finalise or report success.
void install_signal_handlers();

}  // namespace quorvel
