// Snapshot backup of an ssh target: one rsync run into a fresh work folder on
// the destination, hard-linking unchanged files against `latest`, then the
// remote finalisation that renames the work folder and repoints `latest`.

#include "platform/child_errors.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "platform/this_process.hpp"
#include "rsync/rsync.hpp"
#include "rsync/work.hpp"
#include "snapshots/naming.hpp"
#include "snapshots/racy.hpp"
#include "snapshots/stopped.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::rsync {

namespace {

constexpr const char* k_link_reference = "../latest";
// rsync ends with an error after this many seconds without any data moving.
// A dead connection is noticed sooner by the ssh client's keep-alives; this
// bounds a remote rsync that hangs while the connection lives (a stuck disk
// on the destination). rsync sends its own keep-alives while it works, so a
// slow transfer or a long scan of unchanged files is not cut.
constexpr const char* k_io_timeout = "--timeout=300";

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Snapshot names have a resolution of one second. Holding the caller here
// until the clock has left the second of `timestamp` means the next backup of
// the target from this machine (which needs the target lock the caller still
// holds) gets a later name, so two backups never share one.
class NameReservation {
public:
    // The name the run ends with (it may move on while the work folder is
    // made).
    explicit NameReservation(const std::string& timestamp) : timestamp_(timestamp) {}
    NameReservation(const NameReservation&) = delete;
    NameReservation& operator=(const NameReservation&) = delete;
    ~NameReservation() { snapshots::wait_for_next_second(timestamp_); }

private:
    const std::string& timestamp_;
};

// rsync's own output is shown as it comes and also kept, for the names of
// the files it could not read and the number of files it listed.
platform::Streams transfer_streams() {
    return {platform::Input::Inherit, {}, platform::Output::Tee, platform::Output::Tee};
}

// After exit 23: the source files that could not be read, when they alone
// caused it and rsync could read at least one file; otherwise the run failed.
Result<std::vector<std::string>> unreadable_only(const platform::Completed& done) {
    const auto found = unreadable_sources(done.err);
    if (!found) {
        return fail(
            "rsync partial transfer (exit 23) — some files could not be transferred (the destination? I/O "
            "errors?); the snapshot was NOT finalized and `latest` still points at the previous complete one. "
            "See the rsync errors above for which files.");
    }
    if (const auto listed = regular_files_listed(done.out); listed && *listed > 0 && found->files >= *listed)
        return fail("rsync could not read any of the " + std::to_string(*listed) +
                    " file(s) of the sources (exit 23); the snapshot was NOT finalized: " +
                    snapshots::unreadable_summary(found->names));
    return found->names;
}

Result<snapshots::Made> transfer_and_finalize(const config::Target& target, std::string& timestamp, bool dry_run,
                                              bool progress) {
    const std::string base = ssh::snapshot_base(target);
    if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
    bool resumed = false;
    // What the transfer compares with: the snapshot `latest` names and the
    // work folder taken over (by its name before).
    std::optional<std::string> latest;
    std::optional<std::string> resumed_from;
    // The work folder carries the run's lease from before the transfer until
    // it becomes the snapshot, so that no other run or prune, from any HOME
    // or machine, takes it over or removes it meanwhile.
    std::optional<WorkLease> lease;
    if (!dry_run) {
        const auto times = snapshots::lease_times(false);
        snapshots::Lease mine = snapshots::new_lease(platform::this_process(), snapshots::utc_now(), times.valid);
        auto started = start_work(target, timestamp, mine);
        if (!started) return fail(std::move(started.error()));
        timestamp = started->timestamp;
        resumed = started->resumed;
        resumed_from = started->resumed_from;
        latest = started->latest;
        lease.emplace(target, timestamp, std::move(mine));
    }
    // A failure from here on leaves the work folder for the next run to
    // resume at once, whoever runs it.
    snapshots::ReleaseOnFailure<WorkLease> release(lease);

    const std::string remote_folder = dry_run ? base + "/" + timestamp + "/" : base + "/.incomplete-" + timestamp + "/";
    // The first snapshot of a target has nothing to link against: it is a
    // full copy, said so, rather than rsync's warning about a missing `latest`.
    const bool first = !dry_run && !latest;
    if (first) out::line("  no earlier snapshot to link against: this one is a full copy");
    const auto args = rsync_args(target, remote_folder, first ? "" : k_link_reference, dry_run, progress);
    out::line("$ " + text::display_command("rsync", args));
    auto done = platform::run(platform::Command{"rsync", args, ssh::ssh_secret_env(target), true}, transfer_streams());
    if (!done) {
        return fail(std::move(done).error().wrap(
            "could not start rsync — is it installed? (Windows has no built-in rsync — use the rclone backend, or "
            "run Quorvel in WSL)"));
    }
    // Asked to stop while rsync ran: whatever rsync's status (it may have
    // finished just before the signal reached it), nothing is finalized.
    if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());

    snapshots::Made made{timestamp, {}};
    const auto code = done->status.code();
    if (code == 24) {
        out::err_line(
            "  warning: some source files vanished during the run (rsync exit 24) — normal on a live system; "
            "snapshot still created");
    } else if (code == 23) {
        // Files the user cannot read stop no backup: the snapshot holds
        // everything else and they are named.
        auto unreadable = unreadable_only(*done);
        if (!unreadable) return fail(std::move(unreadable.error()));
        made.unreadable = std::move(*unreadable);
    } else if (!done->status.success()) {
        return fail("rsync failed (exit " + std::to_string(done->status.display_code()) + ")");
    }

    if (dry_run) {
        out::line("(dry run: no snapshot created)");
        return made;
    }
    // A copy that matched its source by size and time may still be stale
    // when the file changed while that copy was being made: those few files
    // are compared by content (a second rsync over just them).
    if (const auto since = snapshots::racy_since(latest, resumed_from)) {
        auto rechecked = recheck_racy_files(target, remote_folder, *since);
        if (!rechecked) return fail(std::move(rechecked.error()));
        if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
    }
    // rsync keeps partial files only for a work folder it took over, or for
    // files it reported as not sent.
    const bool clear_partials = resumed || code != 0;
    // A real run always has its lease here (made with its work folder).
    if (!lease) return fail("could not finalize the snapshot: the run holds no lease on its work folder");
    lease->stop();
    if (auto finalized = ssh::finalize_snapshot(target, timestamp, clear_partials, lease->run_id()); !finalized)
        return fail(finalized.error());
    release.succeeded();
    if (made.partial()) {
        out::err_lines(snapshots::unreadable_lines(timestamp, made.unreadable));
        out::line("snapshot " + timestamp + " made without " + std::to_string(made.unreadable.size()) +
                  " unreadable file(s), latest updated");
    } else {
        out::line("snapshot " + timestamp + " complete, latest updated");
    }
    return made;
}

}  // namespace

// A drive path (C:\Users\me, d:/data) becomes /c/Users/me, /d/data, the
// form rsync understands for Windows paths; everything else passes unchanged.
std::string to_rsync_path(const std::string& p) {
    if (p.size() >= 2 && p[1] == ':' && is_ascii_letter(p[0])) {
        std::string out = "/";
        out += static_cast<char>(p[0] | 0x20);  // lower case
        for (std::size_t i = 2; i < p.size(); ++i) out += p[i] == '\\' ? '/' : p[i];
        return out;
    }
    return p;
}

std::vector<std::string> progress_args(bool on) {
    if (!on) return {};
    return {"--info=progress2"};
}

std::string archive_flags(const config::Target& target) {
    return target.keep_acls_xattrs ? "-aAX" : "-a";
}

std::vector<std::string> rsync_args(const config::Target& target, const std::string& remote_folder,
                                    const std::string& link_reference, bool dry_run, bool progress) {
    std::vector<std::string> args = {archive_flags(target), "--delete",         "--mkpath",
                                     "--protect-args",      "--human-readable", k_io_timeout};
    // A file cut off half-way is kept, beside where it belongs, for the run
    // that resumes the work folder: rsync then sends only what it lacks.
    // Without it a file that takes longer than the time between two
    // interruptions would never be backed up.
    args.push_back("--partial-dir=" + std::string(ssh::k_partial_folder));
    if (dry_run) {
        args.insert(args.end(), {"--dry-run", "--verbose"});
    } else {
        args.emplace_back("--stats");
    }
    const auto shown = progress_args(progress);
    args.insert(args.end(), shown.begin(), shown.end());
    // The run's lease at the top of the work folder is neither sent nor
    // deleted: a source entry of that name is not backed up.
    args.push_back("--exclude=/" + std::string(ssh::k_lease_file));
    args.push_back("--exclude=/" + std::string(ssh::k_lease_file_new));
    for (const auto& pattern : target.exclude) args.push_back("--exclude=" + pattern);
    if (const auto limit = text::trim(target.bwlimit); !limit.empty())
        args.push_back("--bwlimit=" + std::string(limit));
    if (!link_reference.empty()) args.push_back("--link-dest=" + link_reference);
    args.emplace_back("-e");
    args.push_back(ssh::rsync_remote_shell(target));
    const SourceArguments sources = source_arguments(local_sources(target));
    if (sources.relative) args.emplace_back("--relative");
    args.emplace_back("--");
    args.insert(args.end(), sources.paths.begin(), sources.paths.end());
    args.push_back(target.user + "@" + target.host + ":" + remote_folder);
    return args;
}

Result<snapshots::Made> rsync_backup(const config::Target& target, bool dry_run, bool progress) {
    if (auto names = check_top_level_names(target); !names) return fail(names.error());
    std::string timestamp = snapshots::snapshot_timestamp();
    if (dry_run) return transfer_and_finalize(target, timestamp, true, progress);
    const NameReservation reservation(timestamp);
    return transfer_and_finalize(target, timestamp, false, progress);
}

}  // namespace quorvel::rsync
