// From a destination's listing to its complete snapshots: only real snapshot
// names, newest first, and which one is the most recent backup.
#include "snapshots/discovery.hpp"

#include <algorithm>

#include "snapshots/naming.hpp"

namespace quorvel::snapshots {

std::vector<std::string> order_snapshots(std::vector<std::string> candidates) {
    std::erase_if(candidates, [](const std::string& name) { return !is_snapshot_name(name); });
    // std::string compares as unsigned bytes: plain byte-wise order.
    std::sort(candidates.begin(), candidates.end());
    // A listing can name a folder twice (a remote that reports two stored
    // names the same way); it is one snapshot, and counted once by the rules.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::reverse(candidates.begin(), candidates.end());
    return candidates;
}

std::optional<std::string> most_recent_snapshot(const DestinationListing& listing) {
    for (const std::optional<std::string>& named : {listing.latest, listing.recorded}) {
        if (named && std::ranges::find(listing.snapshots, *named) != listing.snapshots.end()) return named;
    }
    if (listing.snapshots.empty()) return std::nullopt;
    return listing.snapshots.front();
}

}  // namespace quorvel::snapshots
