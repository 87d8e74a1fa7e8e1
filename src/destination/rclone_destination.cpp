#include "destination/rclone_destination.hpp"

#include <algorithm>
#include <utility>

#include "config/backends.hpp"
#include "platform/output.hpp"
#include "rclone/addressing.hpp"
#include "rclone/lease.hpp"
#include "rclone/probe.hpp"
#include "rclone/rclone.hpp"
#include "rclone/restore.hpp"

namespace quorvel::destination {

std::string RcloneDestination::label() const {
    return rclone::destination_label(target());
}

std::string RcloneDestination::stored_name(const std::string& source) const {
    return rclone::source_folder_name(source);
}

Result<snapshots::Made> RcloneDestination::back_up(bool dry_run, bool progress) {
    return rclone::backup_rclone(target(), dry_run, progress, known_, std::exchange(listed_, std::nullopt));
}

Result<snapshots::DestinationListing> RcloneDestination::list_snapshots() {
    std::vector<std::string> candidates;
    if (known_) {
        candidates = known_->folders;
    } else {
        auto listed = rclone::list_remote(target());
        if (!listed) return fail(std::move(listed.error()));
        candidates = listed->folders;
        listed_ = std::move(*listed);
    }
    snapshots::DestinationListing listing;
    listing.snapshots = snapshots::order_snapshots(std::move(candidates));
    return listing;
}

Status RcloneDestination::check_older_location() {
    if (!config::backend_row(target().backend).dest_once_login_relative || !rclone::ftp_dest_is_absolute(target()))
        return {};
    auto here = list_snapshots();
    if (!here || !here->snapshots.empty()) return {};
    const config::Target older = rclone::login_relative(target());
    // Where the server's root is the login folder (a chrooted account) both
    // name the same folder, and it holds nothing.
    auto there = rclone::list_remote(older);
    if (!there || there->folders.empty()) return {};
    const std::string server_path = rclone::ftp_dest_path(target());
    return fail("the snapshots of '" + target().name + "' are in " + older.dest + " below the FTP login folder of " +
                target().user + ": older versions read dest = \"" + target().dest +
                "\" from the login folder, and it now means " + server_path +
                " from the server's root — move the folder there, or write dest = \"" + older.dest +
                "\" to keep them where they are (to start afresh at " + server_path +
                " on purpose: quorvel run --fresh)");
}

Result<std::size_t> RcloneDestination::clean_interrupted() {
    listed_.reset();
    if (!known_) return clean_interrupted_but_resumable();
    const auto removed = rclone::clean_interrupted(target(), "", rclone::leave_live_work_alone(target(), *known_));
    // Each removed marker's folder was never among the complete ones. A
    // marker that could not be removed leaves a state best read again.
    if (removed.size() == known_->markers.size()) {
        known_->markers.clear();
    } else {
        known_.reset();
    }
    return removed.size();
}

// A prune of its own: the interrupted snapshot the next run would take over
// and complete stays (removing it would make that run send everything
// again); every other one goes. One older than the newest complete snapshot
// is no backup's unfinished work but what a stopped deletion left: it goes
// too. A destination that cannot be listed has nothing removed.
std::size_t RcloneDestination::clean_interrupted_but_resumable() {
    auto listed = rclone::list_remote(target());
    if (!listed) return 0;
    // Snapshots other runs are writing now are theirs.
    const auto listing = std::optional(rclone::leave_live_work_alone(target(), std::move(*listed)));
    const std::optional<std::string> newest = rclone::newest_complete(*listing);
    const bool unfinished_backup =
        std::any_of(listing->markers.begin(), listing->markers.end(),
                    [&](const rclone::MarkerEntry& m) { return m.has_folder && (!newest || m.name > *newest); });
    std::optional<rclone::Features> features;
    if (unfinished_backup) features = rclone::destination_features(target());
    std::optional<std::string> kept = rclone::interrupted_to_resume(*listing, features);
    if (kept && newest && *kept < *newest) kept.reset();
    const auto removed = rclone::clean_interrupted(target(), kept.value_or(""), *listing);
    if (kept) out::line("  prune: kept interrupted backup " + *kept + " for the next run to resume");
    return removed.size();
}

// One at a time, each hidden by its marker while it is purged; the first
// failure stops the rest. A purge cut off leaves the folder under its
// marker, which hides it from every listing until the clean-up before the
// next prune removes it; no listing has leftovers of another kind.
Result<std::size_t> RcloneDestination::delete_snapshots(const std::vector<std::string>& names,
                                                        const std::vector<std::string>& /*leftovers*/) {
    known_.reset();
    listed_.reset();
    for (const std::string& name : names) {
        if (auto deleted = rclone::delete_snapshot(target(), name); !deleted) return fail(std::move(deleted.error()));
    }
    return 0;
}

Result<std::uint64_t> RcloneDestination::check(const std::string& snapshot) {
    return rclone::check_snapshot_rclone(target(), snapshot);
}

Result<std::vector<snapshots::Entry>> RcloneDestination::list_files(const snapshots::ListRequest& request) {
    return rclone::list_files(target(), request);
}

Result<snapshots::RestoreCounts> RcloneDestination::restore(const snapshots::RestoreRequest& request) {
    return rclone::restore(target(), request);
}

}  // namespace quorvel::destination
