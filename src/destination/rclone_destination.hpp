#pragma once
// rclone and ftp targets: every step is an rclone call.
#include <optional>

#include "destination/destination.hpp"
#include "rclone/rclone.hpp"

namespace quorvel::destination {

class RcloneDestination final : public Destination {
public:
    explicit RcloneDestination(const config::Target& target) : Destination(target) {}

    [[nodiscard]] std::string label() const override;
    // rclone destinations have no `latest` link: the listing names none.
    Result<snapshots::DestinationListing> list_snapshots() override;
    // An ftp target whose `dest` starts with "/" is read from the server's
    // root; older versions read it from the login folder. When the server's
    // path holds no snapshot and the login folder's does: the error says
    // where they are and how to go on.
    Status check_older_location() override;
    // A snapshot that cannot be removed is a warning of its own and is left
    // for the next clean-up; the clean-up as a whole never fails. On a
    // prune of its own, the interrupted snapshot the next run would complete
    // in place stays.
    Result<std::size_t> clean_interrupted() override;
    Result<std::size_t> delete_snapshots(const std::vector<std::string>& names,
                                         const std::vector<std::string>& leftovers) override;
    Result<std::uint64_t> check(const std::string& snapshot) override;
    bool verify(Checks& checks) override;  // rclone_verify.cpp
    Result<std::vector<snapshots::Entry>> list_files(const snapshots::ListRequest& request) override;
    Result<snapshots::RestoreCounts> restore(const snapshots::RestoreRequest& request) override;

protected:
    [[nodiscard]] std::string stored_name(const std::string& source) const override;
    Result<snapshots::Made> back_up(bool dry_run, bool progress) override;

private:
    std::size_t clean_interrupted_but_resumable();

    // What the destination holds, as this destination's own last step left
    // it (after a backup): the clean-up and listing of the prune that follows
    // under the same lock start from it instead of listing again. Dropped
    // before anything else changes the destination.
    std::optional<rclone::RemoteListing> known_;
    // The listing of the last list_snapshots() that read the destination:
    // the backup right after it (the run checks what the destination shows
    // first) starts from it instead of listing again. Dropped as known_ is.
    std::optional<rclone::RemoteListing> listed_;
};

}  // namespace quorvel::destination
