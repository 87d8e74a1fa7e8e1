#pragma once
// A destination that shows none of the snapshots the history says were made
// on it: most often a disk that is not mounted, its empty mount point left
// behind. A backup there would write a full first snapshot onto whatever file
// system holds the mount point (filling it) while the real store waits
// unseen; so the run refuses, unless told to start afresh.
#include <cstddef>
#include <string>

#include "destination/destination.hpp"
#include "destination/preflight.hpp"
#include "platform/error.hpp"

namespace quorvel::destination {

// "the destination shows none of the {N} snapshots made before — is the disk
// mounted?" and how to start afresh on purpose.
std::string none_shown_message(std::size_t made_before);

// How many successful backups the history beside the configuration records
// for the target. A history that cannot be read records none (a warning is
// printed): it protects nothing, as for the prune.
std::size_t snapshots_made_before(const std::string& config_path, const std::string& target);

// The run's guard: an error when the destination's snapshots lie where an
// older version put them (Destination::check_older_location), or when the
// history records snapshots of the target and the destination lists none; a
// listing that fails is its error.
Status check_earlier_snapshots(const std::string& config_path, Destination& destination);

// The same judgement as a line of `verify` ("history"); no line for a target
// the history records no snapshot of.
bool check_earlier_snapshots(Checks& checks, const std::string& config_path, Destination& destination);

}  // namespace quorvel::destination
