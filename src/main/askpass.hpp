#pragma once

namespace quorvel {

// When ssh started this program only to answer a password prompt
// (QUORVEL_ASKPASS present), write QUORVEL_SSH_SECRET and a line feed to
// stdout and end the process with status 0. Otherwise return.
void askpass_hook();

}  // namespace quorvel
