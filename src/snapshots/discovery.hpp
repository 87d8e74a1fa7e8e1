#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::snapshots {

// What a destination holds for a target.
struct DestinationListing {
    // Complete snapshots, newest (byte-wise greatest name) first.
    std::vector<std::string> snapshots;
    // The name `latest` points at, when the destination has that link (ssh).
    std::optional<std::string> latest;
};

// Complete snapshots of a target, newest first. A destination without a
// folder for the target has none; any other failure to read it is an error.
Result<std::vector<std::string>> list_snapshots(const config::Target& target);
// The same listing with the target of `latest`, read by the same call.
Result<DestinationListing> read_destination(const config::Target& target);

// The ssh listing's output: entry lines, then after the line "/latest" the
// target of the link (see ssh::listing_command).
DestinationListing parse_ssh_listing(std::string_view listing_output);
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
