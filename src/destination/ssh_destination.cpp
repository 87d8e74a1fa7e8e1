#include "destination/ssh_destination.hpp"

#include "destination/ssh_listing.hpp"
#include "platform/child_errors.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rsync/restore.hpp"
#include "rsync/rsync.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::destination {

std::string SshDestination::label() const {
    return target().user + "@" + target().host;
}

const config::Target& SshDestination::session() {
    if (!target().reuse_connection) return target();
    if (!shared_) {
        shared_ = target();
        auto socket = connection_.open(target());
        if (socket) {
            shared_->ssh_control_path = *socket;
        } else {
            out::err_line("  warning: could not share the ssh connection (each step logs in on its own): " +
                          socket.error().chain());
        }
    }
    return *shared_;
}

Result<std::string> SshDestination::back_up(bool dry_run, bool progress) {
    return rsync::rsync_backup(session(), dry_run, progress);
}

// One remote listing: the entries and where `latest` points.
Result<snapshots::DestinationListing> SshDestination::list_snapshots() {
    auto done = platform::run_checked(ssh::ssh_command(session(), ssh::listing_command(target())),
                                      platform::collected(), {"ssh", "ssh"});
    if (!done) return fail(std::move(done.error()));
    return parse_ssh_listing(text::decode_lossy(done->out));
}

Result<std::size_t> SshDestination::clean_interrupted() {
    auto done = platform::run_checked(ssh::ssh_command(session(), ssh::cleanup_command(target())),
                                      platform::collected(), {"ssh", "cleanup"});
    if (!done) return fail(std::move(done.error()));
    return 0;
}

// One remote command removes them all.
Status SshDestination::delete_snapshots(const std::vector<std::string>& names) {
    auto done = platform::run_checked(ssh::ssh_command(session(), ssh::delete_command(target(), names)),
                                      platform::collected(), {"ssh for deletion", "deletion"});
    if (!done) return fail(std::move(done.error()));
    return {};
}

Result<std::uint64_t> SshDestination::check(const std::string& snapshot) {
    return rsync::rsync_check(session(), snapshot);
}

Result<std::vector<snapshots::Entry>> SshDestination::list_files(const snapshots::ListRequest& request) {
    return rsync::list_files(session(), request);
}

Result<snapshots::RestoreCounts> SshDestination::restore(const snapshots::RestoreRequest& request) {
    return rsync::restore(session(), request);
}

}  // namespace quorvel::destination
