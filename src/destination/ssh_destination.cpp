#include "destination/ssh_destination.hpp"

#include "destination/ssh_listing.hpp"
#include "platform/child_errors.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rsync/restore.hpp"
#include "rsync/rsync.hpp"
#include "rsync/work.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::destination {

std::string SshDestination::label() const {
    return target().user + "@" + target().host;
}

const config::Target& SshDestination::session() {
    if (!target().reuse_connection) {
        host_keys_.before_contact(target());
        return target();
    }
    if (!shared_) {
        shared_ = target();
        auto socket = connection_.open(target());
        if (socket) {
            shared_->ssh_control_path = *socket;
        } else {
            out::err_line("  warning: could not share the ssh connection (each step logs in on its own): " +
                          socket.error().chain());
        }
        host_keys_.before_contact(*shared_);
    }
    return *shared_;
}

Result<snapshots::Made> SshDestination::back_up(bool dry_run, bool progress) {
    auto made = rsync::rsync_backup(session(), dry_run, progress);
    contacted();
    return made;
}

// One remote listing: the entries and where `latest` points.
Result<snapshots::DestinationListing> SshDestination::list_snapshots() {
    auto done = platform::run_checked(ssh::ssh_command(session(), ssh::listing_command(target())),
                                      platform::collected(), {"ssh", "ssh"});
    contacted();
    if (!done) return fail(std::move(done.error()));
    return parse_ssh_listing(done->out);
}

Result<std::size_t> SshDestination::clean_interrupted() {
    auto cleaned = rsync::clean_work(session());
    contacted();
    if (!cleaned) return fail(std::move(cleaned.error()));
    return 0;
}

// One remote command removes them all.
Status SshDestination::delete_snapshots(const std::vector<std::string>& names) {
    auto done = platform::run_checked(ssh::ssh_command(session(), ssh::delete_command(target(), names)),
                                      platform::collected(), {"ssh for deletion", "deletion"});
    contacted();
    if (!done) return fail(std::move(done.error()));
    return {};
}

Result<std::uint64_t> SshDestination::check(const std::string& snapshot) {
    auto differing = rsync::rsync_check(session(), snapshot);
    contacted();
    return differing;
}

Result<std::vector<snapshots::Entry>> SshDestination::list_files(const snapshots::ListRequest& request) {
    auto entries = rsync::list_files(session(), request);
    contacted();
    return entries;
}

Result<snapshots::RestoreCounts> SshDestination::restore(const snapshots::RestoreRequest& request) {
    auto counts = rsync::restore(session(), request);
    contacted();
    return counts;
}

}  // namespace quorvel::destination
