/*
 * Carries out each operation of an ssh target by getting the ssh target from session() and passing
 * the outcome through contacted(). session() builds, on its first call and only with
 * reuse_connection, a copy of the target that carries the shared connection's control socket;
 * every later step reuses that copy. Backups, checks, file lists and restores go to the rsync
 * helpers. Listing and deletion run remote commands through ssh, and deletion turns the command's
 * exit code into a result.
 */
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
#include "ssh/unreachable.hpp"

namespace quorvel::destination {

std::string SshDestination::label() const {
    return target().user + "@" + target().host;
}

std::string SshDestination::stored_name(const std::string& source) const {
    return rsync::stored_name(source);
}

const config::Target& SshDestination::session() {
    // Without reuse_connection the host keys are noted again on every call, because nothing is
    // cached.
    if (!target().reuse_connection) {
        host_keys_.before_contact(target());
        return target();
    }
    if (!shared_) {
        // The copy is stored before open is tried, so a failed open still leaves a copy the steps
        // can use with the target's own control path. Because shared_ is now set, later calls do
        // not try to open again.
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
    return contacted(rsync::rsync_backup(session(), dry_run, progress));
}

// One remote listing: the entries and where `latest` points.
Result<snapshots::DestinationListing> SshDestination::list_snapshots() {
    // The command text comes from target(), and only the ssh options come from session().
    // run_checked turns a non-zero exit into an error, which contacted() may restate as "cannot
    // reach".
    auto done = contacted(platform::run_checked(ssh::ssh_command(session(), ssh::listing_command(target())),
                                                platform::collected(), {"ssh", "ssh"}));
    if (!done) return fail(std::move(done.error()));
    return parse_ssh_listing(done->out);
}

Result<std::size_t> SshDestination::clean_interrupted() {
    auto cleaned = contacted(rsync::clean_work(session()));
    if (!cleaned) return fail(std::move(cleaned.error()));
    return 0;
}

// One remote command renames them all out of the set, then removes them and
// the leftovers.
Result<std::size_t> SshDestination::delete_snapshots(const std::vector<std::string>& names,
                                                     const std::vector<std::string>& leftovers) {
    // run rather than run_checked, so the exit code can be read. started turns a failure to launch
    // ssh into an error.
    auto done =
        platform::started(platform::run(ssh::ssh_command(session(), ssh::delete_command(target(), names, leftovers)),
                                        platform::collected()),
                          "ssh for deletion");
    // Called before the outcome is checked, so a learnt host key is named even when the deletion
    // fails.
    contacted();
    if (!done) return fail(std::move(done.error()));
    const std::optional<int> code = done->status.code();
    // Success reports the number of leftovers passed in: names {a, b} with leftovers {c} give 1.
    if (done->status.success()) return leftovers.size();
    // Checked before the exit codes, so a failed connection is not read as one of the delete
    // command's codes.
    if (auto away = ssh::unreachable(target(), done->err)) return fail(std::move(*away));
    const std::string reason = text::decode_trimmed(done->err);
    if (code == ssh::k_delete_leftovers_stay) {
        out::err_line(
            "  warning: could not remove all leftovers of an interrupted deletion (the next prune tries "
            "again)" +
            (reason.empty() ? std::string() : ": " + reason));
        // Only leftovers stayed, so this is a warning and not an error, and the count is 0.
        return 0;
    }
    if (code == ssh::k_delete_not_removed) {
        return fail(
            "deletion not finished: the snapshots are out of the list, but some of their files could not be "
            "removed (the next prune tries again)",
            reason);
    }
    if (code == ssh::k_delete_not_moved) return fail("could not delete every snapshot", reason);
    return fail("deletion failed (ssh exit " + std::to_string(done->status.display_code()) + ")", reason);
}

Result<std::uint64_t> SshDestination::check(const std::string& snapshot) {
    return contacted(rsync::rsync_check(session(), snapshot));
}

Result<std::vector<snapshots::Entry>> SshDestination::list_files(const snapshots::ListRequest& request) {
    return contacted(rsync::list_files(session(), request));
}

Result<snapshots::RestoreCounts> SshDestination::restore(const snapshots::RestoreRequest& request) {
    return contacted(rsync::restore(session(), request));
}

}  // namespace quorvel::destination
