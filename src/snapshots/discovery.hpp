#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quorvel::snapshots {

// What a destination holds for a target.
struct DestinationListing {
    // Complete snapshots, newest (byte-wise greatest name) first.
    std::vector<std::string> snapshots;
    // The name `latest` points at, when the destination has that link (ssh).
    std::optional<std::string> latest;
    // The snapshot of the last successful backup in this configuration's
    // history, when a command looked it up (the destination does not say).
    std::optional<std::string> recorded;
    // Snapshots whose deletion began and was cut off: out of the set under a
    // hidden name, their files still there until a prune removes them (ssh).
    std::vector<std::string> deleting;
};

// The snapshot of the most recent complete backup: the one `latest` points
// at when it is listed, else the one the history records as the last
// backup's when it is listed (names are local times and sort out of order
// after a clock was set ahead or back), otherwise the newest name; none when
// empty.
std::optional<std::string> most_recent_snapshot(const DestinationListing& listing);

// Keeps the names among the candidates that are exactly snapshot names, each
// once, newest (byte-wise greatest) first.
std::vector<std::string> order_snapshots(std::vector<std::string> candidates);

}  // namespace quorvel::snapshots
