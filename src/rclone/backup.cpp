// One backup of an rclone or ftp target: the planned rclone calls, run one
// after the other with the marker present from the first write to the last.
#include <algorithm>

#include "platform/child_errors.hpp"
#include "platform/environment.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/local_folder.hpp"
#include "rclone/parse.hpp"
#include "rclone/probe.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/naming.hpp"
#include "snapshots/stopped.hpp"

namespace quorvel::rclone {

namespace {

// The snapshot name of this run. Two runs of one target within the same
// second would share a name, and the second would write the marker of the
// first, finished snapshot: hidden, and purged by a later clean-up. A name
// that is already on the destination (as a folder or a marker) is therefore
// never reused; the run waits for the next second instead.
Result<std::string> fresh_snapshot_name(const RemoteListing& listing) {
    constexpr int k_attempts = 10;
    std::string name = snapshots::snapshot_timestamp();
    for (int i = 0; i < k_attempts && snapshot_name_taken(listing, name); ++i) {
        snapshots::wait_for_next_second(name);
        name = snapshots::snapshot_timestamp();
    }
    if (snapshot_name_taken(listing, name))
        return fail("snapshot " + name + " already exists on the destination — is the clock set back?");
    return name;
}

// Confirms, from a listing taken after the copies, that the snapshot folder
// exists: rclone creates no folder for a source without entries (or with all
// of them excluded), and a snapshot that is not there is not complete.
// Gives that listing.
Result<RemoteListing> confirm_written(const config::Target& target, const std::string& snapshot) {
    auto listed = list_remote(target);
    if (!listed) return fail(std::move(listed.error()));
    const bool written = std::any_of(listed->markers.begin(), listed->markers.end(),
                                     [&](const MarkerEntry& m) { return m.name == snapshot && m.has_folder; });
    if (!written)
        return fail("snapshot " + snapshot +
                    " was not written: rclone copied nothing (are the sources empty, or is everything excluded?)");
    return listed;
}

// The listing once the snapshot's marker is gone: its folder is complete.
RemoteListing without_marker(RemoteListing listing, const std::string& snapshot) {
    std::erase_if(listing.markers, [&](const MarkerEntry& m) { return m.name == snapshot; });
    listing.folders.push_back(snapshot);
    return listing;
}

// rclone's own messages go to standard error as it writes them when they are
// not needed; the copies' messages are collected, so that the entries rclone
// skipped can be counted, and shown after each call, or as they come with
// live progress (whose lines are among them).
platform::Streams copy_streams(bool progress) {
    platform::Streams streams = platform::shared();
    streams.err = progress ? platform::Output::Tee : platform::Output::Capture;
    return streams;
}

void show(std::string_view rclone_stderr) {
    out::err_lines(text::split_lines(rclone_stderr));
}

void warn_skipped(const SkippedEntries& skipped) {
    if (skipped.special != 0)
        out::err_line("  warning: " + std::to_string(skipped.special) +
                      " special file(s) not stored (FIFOs, sockets and devices cannot be copied by rclone)");
    if (skipped.links != 0)
        out::err_line("  warning: " + std::to_string(skipped.links) + " symbolic link(s) not stored");
}

// A marker step on a local folder is done here rather than by an rclone
// process of its own, and says what it did; nothing for every other step.
std::optional<Status> marker_step_in_process(const config::Target& target, const RcloneCommand& cmd) {
    if (cmd.args.size() != 2 || !local_root(target)) return std::nullopt;
    const std::string& marker = cmd.args[1];
    if (cmd.args[0] == "touch") {
        auto written = write_local_marker(marker);
        if (!written) return fail(std::move(written.error()).wrap("cannot write marker " + marker));
        out::line("  marker " + marker + " written");
        return Status{};
    }
    if (cmd.args[0] == "deletefile") {
        auto removed = remove_local_file(marker);
        if (!removed) return fail(std::move(removed.error()).wrap("cannot remove marker " + marker));
        out::line("  marker " + marker + " removed");
        return Status{};
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> backup_rclone(const config::Target& target, bool dry_run, bool progress,
                                  std::optional<RemoteListing>& after) {
    after.reset();
    if (auto ok = precheck_secrets(target); !ok) return fail(std::move(ok.error()));

    // A local folder is listed and marked without rclone: without rclone at
    // hand nothing is written to it, as where rclone's own listing could not
    // start.
    if (local_root(target) && !platform::find_on_path("rclone"))
        return fail("could not start rclone", "No such file or directory");

    // A destination that cannot be read is not an empty one: no backup starts on it.
    auto listed = list_remote(target);
    if (!listed) return fail(std::move(listed.error()));
    const RemoteListing& listing = *listed;
    auto snapshot = fresh_snapshot_name(listing);
    if (!snapshot) return fail(std::move(snapshot.error()));

    // The caller holds the target's lock until this returns; not returning
    // before the clock has left this snapshot's second means the next run
    // under the same lock cannot take the same name, even where it cannot
    // list the destination.
    struct LeaveSecond {
        const std::string& name;
        bool active;
        ~LeaveSecond() {
            if (active) snapshots::wait_for_next_second(name);
        }
    } leave_second{*snapshot, !dry_run};

    std::optional<Features> features;
    if (needs_features(listing)) features = destination_features(target);
    const auto plan = with_progress(plan_backup(target, *snapshot, dry_run, listing, features), progress);

    if (!dry_run) {
        // Snapshots of runs that were interrupted go before the transfer, so
        // that failed runs never pile up on a destination with little room.
        // The newest one is completed in place where the destination allows
        // (the plan renames it to this snapshot): only what it lacks is sent.
        const auto resumed = interrupted_to_resume(listing, features);
        const auto removed = clean_interrupted(target, resumed.value_or(*snapshot), listing);
        if (!removed.empty()) out::line("  removed " + std::to_string(removed.size()) + " interrupted snapshot(s)");
        if (resumed) {
            out::line("  resuming interrupted snapshot " + *resumed);
            // Still under its own marker: a source taken out of the
            // configuration since goes before anything is renamed or copied.
            if (auto cleared = remove_entries_of_no_source(target, *resumed); !cleared)
                return fail(std::move(cleared.error()));
        }
    }

    SkippedEntries skipped;
    RemoteListing final_listing;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const auto& cmd = plan[i];
        // Asked to stop (SIGINT, SIGTERM, SIGHUP): no further step runs, so
        // the marker stays and the snapshot is never listed.
        if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
        // The last step removes the marker: only for a snapshot that exists.
        if (!dry_run && i + 1 == plan.size()) {
            auto written = confirm_written(target, *snapshot);
            if (!written) return fail(std::move(written.error()));
            final_listing = std::move(*written);
        }
        if (auto local = marker_step_in_process(target, cmd)) {
            if (!*local) return fail(std::move(local->error()));
            continue;
        }
        out::line("$ " + text::display_command(cmd.program, cmd.args));
        auto done = platform::started(run_rclone(cmd.args, rclone_env(target), copy_streams(progress)), "rclone");
        if (!done) return fail(std::move(done.error()));
        if (!progress) show(done->err);
        const auto counted = count_skipped(done->err);
        skipped.special += counted.special;
        skipped.links += counted.links;
        if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
        if (!done->status.success()) return fail("rclone failed (exit " + exit_text(done->status) + ")");
    }
    warn_skipped(skipped);

    if (dry_run) {
        out::line("(dry run: no snapshot created)");
        return *snapshot;
    }
    out::line("snapshot " + *snapshot + " complete");
    after = without_marker(std::move(final_listing), *snapshot);
    return *snapshot;
}

}  // namespace quorvel::rclone
