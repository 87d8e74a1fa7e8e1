#pragma once
// A backup asked to stop: both backends check this between their steps and
// after each child, so a stopped run never finalises its snapshot.
#include "platform/error.hpp"

namespace quorvel::snapshots {

// An error once the program has been asked to stop (SIGINT, SIGTERM, SIGHUP):
// "stopped by signal {n} — the snapshot was not finalized".
Status not_stopped();

}  // namespace quorvel::snapshots
