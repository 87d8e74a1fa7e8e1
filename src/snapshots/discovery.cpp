// Finding the complete snapshots of a target: one remote listing for ssh
// targets (entries and where `latest` points), the rclone folder listing
// otherwise; then only real snapshot names, newest first.
#include "snapshots/discovery.hpp"

#include <algorithm>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/naming.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::snapshots {

namespace {

Result<DestinationListing> ssh_listing(const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, ssh::listing_command(target)), platform::collected());
    if (!done) return fail(std::move(done.error()).wrap("could not start ssh"));
    if (!done->status.success()) {
        return fail("ssh failed (exit " + std::to_string(done->status.display_code()) +
                    "): " + text::decode_trimmed(done->err));
    }
    return parse_ssh_listing(text::decode_lossy(done->out));
}

}  // namespace

std::vector<std::string> listing_candidates(std::string_view listing_output) {
    std::vector<std::string> names;
    for (const std::string& line : text::split_lines(listing_output)) names.emplace_back(text::trim(line));
    return names;
}

std::vector<std::string> order_snapshots(std::vector<std::string> candidates) {
    std::erase_if(candidates, [](const std::string& name) { return !is_snapshot_name(name); });
    // std::string compares as unsigned bytes: plain byte-wise order.
    std::sort(candidates.begin(), candidates.end());
    std::reverse(candidates.begin(), candidates.end());
    return candidates;
}

DestinationListing parse_ssh_listing(std::string_view listing_output) {
    DestinationListing listing;
    std::vector<std::string> candidates = listing_candidates(listing_output);
    const auto marker = std::find(candidates.begin(), candidates.end(), ssh::k_listing_latest_marker);
    if (marker != candidates.end()) {
        if (std::next(marker) != candidates.end() && !std::next(marker)->empty()) listing.latest = *std::next(marker);
        candidates.erase(marker, candidates.end());
    }
    listing.snapshots = order_snapshots(std::move(candidates));
    return listing;
}

std::optional<std::string> most_recent_snapshot(const DestinationListing& listing) {
    if (listing.latest && std::ranges::find(listing.snapshots, *listing.latest) != listing.snapshots.end()) {
        return listing.latest;
    }
    if (listing.snapshots.empty()) return std::nullopt;
    return listing.snapshots.front();
}

Result<DestinationListing> read_destination(const config::Target& target) {
    if (target.backend == config::Backend::Ssh) return ssh_listing(target);
    auto candidates = rclone::list_snapshot_folders(target);
    if (!candidates) return fail(std::move(candidates.error()));
    return DestinationListing{order_snapshots(std::move(*candidates)), std::nullopt};
}

Result<std::vector<std::string>> list_snapshots(const config::Target& target) {
    auto listing = read_destination(target);
    if (!listing) return fail(std::move(listing.error()));
    return std::move(listing->snapshots);
}

}  // namespace quorvel::snapshots
