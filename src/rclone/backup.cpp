// One backup of an rclone or ftp target: the planned rclone calls, run one
// after the other with the marker present from the first write to the last.
// A run that fails after its marker was written leaves its folder marked,
// writing the marker again when something else removed it meanwhile.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_errors.hpp"
#include "platform/environment.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"
#include "platform/this_process.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/lease.hpp"
#include "rclone/local_folder.hpp"
#include "rclone/parse.hpp"
#include "rclone/probe.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/naming.hpp"
#include "snapshots/stopped.hpp"
#include "snapshots/unreadable.hpp"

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

// Writes the snapshot's marker again, so that its folder is not taken for a
// complete snapshot.
Status mark_again(const config::Target& target, const std::string& snapshot);

// Confirms, from a listing taken after the copies, that the snapshot folder
// exists under the marker the run wrote before its first copy. rclone
// creates no folder for a source without entries (or with all of them
// excluded), and a snapshot that is not there is not complete. A marker that
// is gone was removed by something else while the run copied (the folder
// removed, another run's clean-up): what was copied before may be gone with
// it, so the snapshot is not complete either, and its folder is marked again.
// `reported` is the last error rclone reported during the copies, the
// reason given when there is one. Gives that listing.
Result<RemoteListing> confirm_written(const config::Target& target, const std::string& snapshot,
                                      const std::optional<std::string>& reported) {
    auto listed = list_remote(target);
    if (!listed) return fail(std::move(listed.error()));
    const auto marker = std::find_if(listed->markers.begin(), listed->markers.end(),
                                     [&](const MarkerEntry& m) { return m.name == snapshot; });
    if (marker != listed->markers.end() && marker->has_folder) return listed;
    if (marker == listed->markers.end()) {
        const bool folder =
            std::find(listed->folders.begin(), listed->folders.end(), snapshot) != listed->folders.end();
        std::string message = "snapshot " + snapshot +
                              " is not complete: its marker was removed during the run (was the destination "
                              "changed or cleaned up by something else?)";
        if (folder) {
            if (auto marked = mark_again(target, snapshot); !marked)
                return fail(std::move(marked.error()).wrap(message + "; its folder could not be marked again"));
            message += "; its folder is marked incomplete again";
        }
        return reported ? fail(message, *reported) : fail(message);
    }
    if (reported) return fail("snapshot " + snapshot + " was not written", *reported);
    return fail("snapshot " + snapshot +
                " was not written: rclone copied nothing (are the sources empty, or is everything excluded?)");
}

// After a step failed: a folder of this snapshot that lists without its
// marker (something removed the marker meanwhile) is marked again, so that
// a failed run never leaves a folder that lists as a snapshot. Best effort:
// the step's own failure is what the run reports.
void keep_marked(const config::Target& target, const std::string& snapshot) {
    auto listed = list_remote(target);
    if (!listed || std::find(listed->folders.begin(), listed->folders.end(), snapshot) == listed->folders.end()) return;
    if (auto marked = mark_again(target, snapshot); !marked)
        out::err_line("  warning: snapshot " + snapshot +
                      " lists without its marker and could not be marked again: " + marked.error().chain());
}

// The listing once the snapshot's marker is gone: its folder is complete.
RemoteListing without_marker(RemoteListing listing, const std::string& snapshot) {
    std::erase_if(listing.markers, [&](const MarkerEntry& m) { return m.name == snapshot; });
    listing.folders.push_back(snapshot);
    return listing;
}

// rclone's messages of a copy, collected so that the entries rclone skipped
// can be counted: shown in order, a batch of lines at a time (or each as it
// comes, with live progress, whose lines are among them), and only those the
// readers of the step look at are kept. At one INFO line per file copied, a
// tree of millions would otherwise be held whole, and then split into lines
// again. A folder time the remote cannot keep is neither shown nor kept: it
// is said once for the run (see folder_times_unkept).
class CopyMessages {
public:
    explicit CopyMessages(bool progress) : progress_(progress) {}
    CopyMessages(const CopyMessages&) = delete;
    CopyMessages& operator=(const CopyMessages&) = delete;
    ~CopyMessages() { flush(); }

    platform::Streams streams() {
        platform::Streams streams = platform::shared();
        streams.err = platform::Output::Capture;
        streams.err_kept = [this](std::string_view line) {
            if (folder_time_unkept(line)) {
                folder_times_unkept_ = true;
                return false;
            }
            batch_.emplace_back(line);
            if (progress_ || batch_.size() >= k_batch) flush();
            return !informational(line);
        };
        return streams;
    }
    void flush() {
        if (batch_.empty()) return;
        out::err_lines(batch_);
        batch_.clear();
    }
    [[nodiscard]] bool folder_times_unkept() const { return folder_times_unkept_; }

private:
    static constexpr std::size_t k_batch = 512;
    bool progress_;
    bool folder_times_unkept_ = false;
    std::vector<std::string> batch_;
};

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

// The local path of an entry a copy could not read: rclone names it from
// the copied source folder; a single-file source (copyto) is the file.
std::string local_path_of(const RcloneCommand& cmd, const std::string& entry) {
    const auto dashes = std::find(cmd.args.begin(), cmd.args.end(), "--");
    if (dashes == cmd.args.end() || dashes + 1 == cmd.args.end()) return entry;
    std::string source = *(dashes + 1);
    if (!cmd.args.empty() && cmd.args[0] == "copyto") return source;
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    return source + "/" + entry;
}

Status mark_again(const config::Target& target, const std::string& snapshot) {
    const RcloneCommand cmd{"rclone", {"touch", marker_path(target, snapshot)}};
    if (auto local = marker_step_in_process(target, cmd)) return std::move(*local);
    out::line("$ " + text::display_command(cmd.program, cmd.args));
    auto done = platform::started(run_rclone(cmd.args, rclone_env(target), platform::collected()), "rclone");
    if (!done) return fail(std::move(done.error()));
    if (!done->status.success()) return fail(rclone_failed(*done));
    out::line("  marker " + marker_path(target, snapshot) + " written");
    return {};
}

}  // namespace

namespace {

// Snapshots of runs that were interrupted go before the transfer, so that
// failed runs never pile up on a destination with little room. The newest
// one is completed in place where the destination allows (the plan renames
// it to this snapshot): only what it lacks is sent.
Status clear_interrupted(const config::Target& target, const RemoteListing& listing,
                         const std::optional<Features>& features, const std::string& snapshot) {
    const auto resumed = interrupted_to_resume(listing, features);
    const auto removed = clean_interrupted(target, resumed.value_or(snapshot), listing);
    if (!removed.empty()) out::line("  removed " + std::to_string(removed.size()) + " interrupted snapshot(s)");
    if (!resumed) return {};
    out::line("  resuming interrupted snapshot " + *resumed);
    // Still under its own marker: a source taken out of the configuration
    // since goes before anything is renamed or copied.
    return remove_entries_of_no_source(target, *resumed);
}

// What the steps of one backup gather as they run.
struct StepsSoFar {
    SkippedEntries skipped;
    std::vector<std::string> unreadable;  // source entries that could not be read
    std::optional<std::string> reported;  // the last error rclone reported, also in a copy that ended well
    bool folder_times_unkept = false;     // the remote could not take a folder's time
};

// The marker step: the marker is written holding the run's lease, which is
// renewed from then on.
Status write_lease_marker(const config::Target& target, const RcloneCommand& cmd, const std::string& snapshot,
                          const snapshots::Lease& mine, std::optional<MarkerLease>& lease) {
    const std::string text = snapshots::lease_text(mine);
    if (!local_root(target)) out::line("$ " + text::display_command(cmd.program, cmd.args));
    if (auto written = write_marker_text(target, snapshot, text); !written)
        return fail(std::move(written.error()).wrap("cannot write marker " + cmd.args[1]));
    if (local_root(target)) out::line("  marker " + cmd.args[1] + " written");
    lease.emplace(target, snapshot, mine);
    return {};
}

// Before the last step removes the marker: the snapshot exists and is still
// this run's. Gives the destination's listing.
Result<RemoteListing> confirm_own_snapshot(const config::Target& target, const std::string& snapshot,
                                           std::optional<MarkerLease>& lease,
                                           const std::optional<std::string>& reported) {
    if (lease) lease->stop();
    auto written = confirm_written(target, snapshot, reported);
    if (!written) return fail(std::move(written.error()));
    if (lease && !lease->still_ours()) {
        return fail("snapshot " + snapshot +
                    " is not complete: another backup took it over while this one could not renew its lease "
                    "(was it stopped or cut off for long?)");
    }
    return written;
}

// One rclone step of the plan. Entries that could not be read on this side
// stop no backup: the snapshot holds everything else, and they are named
// (rclone wrote all it could before it ended). Any other failure ends the
// run, its snapshot marked incomplete again when `keep_marker`.
Status run_step(const config::Target& target, const RcloneCommand& cmd, bool progress, bool keep_marker,
                const std::string& snapshot, StepsSoFar& steps) {
    out::line("$ " + text::display_command(cmd.program, cmd.args));
    CopyMessages messages(progress);
    auto done = platform::started(run_rclone(cmd.args, rclone_env(target), messages.streams()), "rclone");
    messages.flush();
    if (!done) return fail(std::move(done.error()));
    steps.folder_times_unkept = steps.folder_times_unkept || messages.folder_times_unkept();
    const auto counted = count_skipped(done->err);
    steps.skipped.special += counted.special;
    steps.skipped.links += counted.links;
    if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
    if (auto error = reported_error(done->err)) steps.reported = std::move(error);
    if (done->status.success()) return {};
    if (const auto unreadable = unreadable_entries(done->err)) {
        for (const std::string& entry : *unreadable)
            snapshots::add_unreadable(steps.unreadable, local_path_of(cmd, entry));
        return {};
    }
    const std::string failed = "rclone failed (exit " + exit_text(done->status) + ")";
    if (keep_marker) keep_marked(target, snapshot);
    return steps.reported ? fail(failed, *steps.reported) : fail(failed);
}

}  // namespace

Result<snapshots::Made> backup_rclone(const config::Target& target, bool dry_run, bool progress,
                                      std::optional<RemoteListing>& after, std::optional<RemoteListing> before) {
    after.reset();
    if (auto ok = precheck_secrets(target); !ok) return fail(std::move(ok.error()));

    // A local folder is listed and marked without rclone: without rclone at
    // hand nothing is written to it, as where rclone's own listing could not
    // start.
    if (local_root(target) && !platform::find_on_path("rclone"))
        return fail("could not start rclone", "No such file or directory");

    // A destination that cannot be read is not an empty one: no backup starts on it.
    Result<RemoteListing> listed = before ? Result<RemoteListing>(std::move(*before)) : list_remote(target);
    if (!listed) return fail(std::move(listed.error()));
    auto snapshot = fresh_snapshot_name(*listed);
    if (!snapshot) return fail(std::move(snapshot.error()));
    // What other runs (from any HOME or machine) are writing now is theirs:
    // neither resumed nor removed.
    const RemoteListing listing = dry_run ? *listed : leave_live_work_alone(target, *listed);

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
        if (auto cleared = clear_interrupted(target, listing, features, *snapshot); !cleared)
            return fail(std::move(cleared.error()));
    }

    // The run's lease, in its marker from the first step until the last.
    const auto times = snapshots::lease_times(true);
    snapshots::Lease mine = snapshots::new_lease(platform::this_process(), snapshots::utc_now(), times.valid);
    std::optional<MarkerLease> lease;
    // A run that fails leaves its marker without a lease: the next run, from
    // wherever, may resume or remove its snapshot at once.
    snapshots::ReleaseOnFailure<MarkerLease> release(lease);

    StepsSoFar steps;
    RemoteListing final_listing;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const auto& cmd = plan[i];
        // Asked to stop (SIGINT, SIGTERM, SIGHUP): no further step runs, so
        // the marker stays and the snapshot is never listed.
        if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
        // The last step removes the marker: only for a snapshot that exists.
        if (!dry_run && i + 1 == plan.size()) {
            auto own = confirm_own_snapshot(target, *snapshot, lease, steps.reported);
            if (!own) return fail(std::move(own.error()));
            final_listing = std::move(*own);
        }
        if (cmd.args.size() == 2 && cmd.args[0] == "rcat") {
            if (auto written = write_lease_marker(target, cmd, *snapshot, mine, lease); !written)
                return fail(std::move(written.error()));
            continue;
        }
        if (auto local = marker_step_in_process(target, cmd)) {
            if (!*local) return fail(std::move(local->error()));
            continue;
        }
        if (auto ran = run_step(target, cmd, progress, !dry_run && i > 0, *snapshot, steps); !ran)
            return fail(std::move(ran.error()));
    }
    std::vector<std::string>& unreadable_paths = steps.unreadable;
    warn_skipped(steps.skipped);
    if (steps.folder_times_unkept)
        out::line("  note: the destination keeps no folder times (rclone cannot set them there)");

    if (dry_run) {
        out::line("(dry run: no snapshot created)");
        return snapshots::Made{*snapshot, {}};
    }
    if (unreadable_paths.empty()) {
        out::line("snapshot " + *snapshot + " complete");
    } else {
        out::err_lines(snapshots::unreadable_lines(*snapshot, unreadable_paths));
        out::line("snapshot " + *snapshot + " made without " + std::to_string(unreadable_paths.size()) +
                  " unreadable file(s)");
    }
    release.succeeded();
    after = without_marker(std::move(final_listing), *snapshot);
    return snapshots::Made{*snapshot, std::move(unreadable_paths)};
}

}  // namespace quorvel::rclone
