#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::snapshots {

// What a destination holds for a target.
struct DestinationListing {
    // Complete snapshots, newest (byte-wise greatest name) first.
    std::vector<std::string> snapshots;
    // The name `latest` points at, when the destination has that link (ssh).
    std::optional<std::string> latest;
};

// The snapshot of the most recent complete backup: the one `latest` points
// at when it is listed (names are local times and can sort out of order after
// the clock was set back), otherwise the newest name; none when empty.
std::optional<std::string> most_recent_snapshot(const DestinationListing& listing);

// Candidate names from the remote listing's output: one per line, each
// trimmed of white space (empty lines included; they are filtered later).
std::vector<std::string> listing_candidates(std::string_view listing_output);
// Keeps the snapshot names among the candidates, newest (byte-wise greatest)
// first.
std::vector<std::string> order_snapshots(std::vector<std::string> candidates);

}  // namespace quorvel::snapshots
