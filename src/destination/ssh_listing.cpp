#include "destination/ssh_listing.hpp"

#include <algorithm>
#include <string>
#include <vector>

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
    listing.snapshots = snapshots::order_snapshots(std::move(candidates));
    return listing;
}

}  // namespace quorvel::destination
