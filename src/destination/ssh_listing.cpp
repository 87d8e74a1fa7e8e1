#include "destination/ssh_listing.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "snapshots/naming.hpp"
#include "ssh/remote.hpp"

namespace quorvel::destination {

snapshots::DestinationListing parse_ssh_listing(std::string_view listing_output) {
    snapshots::DestinationListing listing;
    std::vector<std::string> candidates = ssh::nul_separated(listing_output);
    const auto marker = std::find(candidates.begin(), candidates.end(), ssh::k_listing_latest_marker);
    if (marker != candidates.end()) {
        if (std::next(marker) != candidates.end() && !std::next(marker)->empty()) listing.latest = *std::next(marker);
        candidates.erase(marker, candidates.end());
    }
    // What deletions that were cut off left: only names this program gives,
    // a snapshot's name behind the prefix; anything else is not ours.
    for (const std::string& name : candidates) {
        if (!name.starts_with(ssh::k_deleting_prefix)) continue;
        std::string snapshot = name.substr(ssh::k_deleting_prefix.size());
        if (snapshots::is_snapshot_name(snapshot)) listing.deleting.push_back(std::move(snapshot));
    }
    listing.deleting = snapshots::order_snapshots(std::move(listing.deleting));
    listing.snapshots = snapshots::order_snapshots(std::move(candidates));
    return listing;
}

}  // namespace quorvel::destination
