/*
 * Decides which left-over work folders on an ssh destination belong to live runs, which one to
 * resume and which to remove, then acts on that decision with remote commands. start_work and
 * clean_work both list the destination and pass the entries to plan_work, together with this
 * process's identity and the current time. Each then sends one start or remove command built from
 * the resulting plan. start_work tries a later timestamp when the start command reports its name
 * as taken. WorkLease runs a heartbeat that renews the run's lease in the background until stop or
 * release, and it stops renewing once the server reports the lease as no longer this run's.
 */
#include "rsync/work.hpp"

#include <algorithm>

#include "platform/child_errors.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/naming.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::rsync {

namespace {

// One remote command; its output when it ended with status 0 or `allowed`.
Result<platform::Completed> run_remote(const config::Target& target, const std::string& command, const char* what,
                                       int allowed = 0) {
    auto done = platform::started(platform::run(ssh::ssh_command(target, command), platform::collected()), "ssh");
    if (!done) return fail(std::move(done.error()));
    // With `allowed` left at 0, only success passes. A nonzero value such as
    // ssh::k_work_name_taken lets that one exit status through, so the caller can tell it apart
    // from other failures.
    const bool allowed_code = allowed != 0 && done->status.code() == allowed;
    if (!done->status.success() && !allowed_code) {
        return fail(platform::child_failure(
            std::string(what) + " (ssh exit " + std::to_string(done->status.display_code()) + ")", *done));
    }
    // The result can carry the allowed non-success status, so callers that pass `allowed` must
    // still check status.success().
    return done;
}

void say_left_alone(const WorkPlan& plan, std::int64_t now) {
    // Prints one line per live lease, worded against `now` so the lease's age can be shown.
    for (const auto& [name, lease] : plan.live) out::line(snapshots::left_alone_line(name, lease, now));
}

// Removes from the work folder being resumed the entries at its top that no
// source puts there any more (a source taken out of the configuration since
// the run that was interrupted), so that the snapshot holds the current
// sources only. Nothing is removed when some source's names cannot be told.
Status drop_entries_of_no_source(const config::Target& target, const std::string& timestamp,
                                 const std::vector<std::string>& present) {
    const auto expected = top_level_names(target);
    if (!expected) return {};
    const std::vector<std::string> stale = entries_of_no_source(present, *expected);
    if (stale.empty()) return {};
    // The leftover folder now carries this run's name: base "/b", timestamp "T" and stale entry
    // "old" give "/b/.incomplete-T/old".
    const std::string work = ssh::snapshot_base(target) + "/.incomplete-" + timestamp;
    std::vector<std::string> paths;
    paths.reserve(stale.size());
    for (const std::string& name : stale) paths.push_back(work + "/" + name);
    // One remote removal covers every stale path, so either all of them are reported or the run
    // fails.
    auto done = platform::started(
        platform::run(ssh::ssh_command(target, ssh::remove_command(paths)), platform::collected()), "ssh");
    if (!done) return fail(std::move(done.error()));
    if (!done->status.success()) {
        return fail(platform::child_failure("could not clear the interrupted backup of removed sources (ssh exit " +
                                                std::to_string(done->status.display_code()) + ")",
                                            *done));
    }
    // These lines are printed only after the remote removal succeeded.
    for (const std::string& name : stale)
        out::line("  removed " + text::decode_lossy(name) +
                  " from the interrupted snapshot: no source puts it there any more");
    return {};
}

// The total number of start attempts in start_work; when the tenth name is also taken, the run
// fails.
constexpr int k_name_attempts = 10;

}  // namespace

WorkPlan plan_work(std::vector<ssh::WorkEntry> found, const platform::ProcessIdentity& me, std::int64_t now,
                   bool (*pid_alive)(long long)) {
    // After the sort by name, each later non-live folder replaces `newest`. Work folders are named
    // ".incomplete-" plus a timestamp, so the last one kept is the one with the greatest name.
    std::sort(found.begin(), found.end(),
              [](const ssh::WorkEntry& a, const ssh::WorkEntry& b) { return a.name < b.name; });
    WorkPlan plan;
    for (auto& entry : found) {
        if (entry.is_folder) {
            // A lease that does not parse, or that is no longer alive, makes the folder count as
            // abandoned work.
            if (const auto lease = snapshots::parse_lease(entry.lease);
                lease && snapshots::lease_alive(*lease, me, now, pid_alive)) {
                plan.live.emplace_back(entry.name, *lease);
                continue;
            }
            // Example: dead folders A and C with a live folder B give newest = C, remove = [A] and
            // live = [B].
            if (plan.newest) plan.remove.push_back(std::move(*plan.newest));
            plan.newest = std::move(entry);
        } else {
            // Entries that are not folders are never resumed; they always go.
            plan.remove.push_back(std::move(entry));
        }
    }
    return plan;
}

Result<StartedWork> start_work(const config::Target& target, std::string timestamp, const snapshots::Lease& lease) {
    // The lease text is built once and sent unchanged on every attempt, even when the timestamp
    // moves on.
    const std::string text = snapshots::lease_text(lease);
    for (int attempt = 0;; ++attempt) {
        // The first command lists existing work; when there is none it already creates this run's
        // folder, which is why an empty listing ends the search.
        auto scanned = run_remote(target, ssh::scan_or_start_work_command(target, timestamp, text),
                                  "could not prepare the work folder on the destination");
        if (!scanned) return fail(std::move(scanned.error()));
        auto scan = ssh::parse_work_scan(scanned->out);
        if (!scan)
            return fail("could not prepare the work folder on the destination: unexpected answer from the server");
        // Nothing listed: there was no work folder, and the run's own is made.
        if (scan->entries.empty()) return StartedWork{timestamp, false, std::nullopt, std::move(scan->latest)};

        const std::int64_t now = snapshots::utc_now();
        const WorkPlan plan =
            plan_work(std::move(scan->entries), platform::this_process(), now, platform::process_alive);
        // Only the first attempt prints the left-alone lines, so retries do not repeat them.
        if (attempt == 0) say_left_alone(plan, now);
        // The second command removes `plan.remove`, takes over `plan.newest` (if any) under
        // `.incomplete-{timestamp}`, and writes the lease there. k_work_name_taken is allowed so
        // that a name collision comes back here instead of failing.
        auto started = run_remote(target, ssh::start_work_command(target, timestamp, text, plan.remove, plan.newest),
                                  "could not prepare the work folder on the destination", ssh::k_work_name_taken);
        if (!started) return fail(std::move(started.error()));
        // The only non-success status that reaches this point is k_work_name_taken.
        if (!started->status.success()) {
            // Another run took this second's name a moment ago.
            if (attempt + 1 == k_name_attempts)
                return fail(
                    "could not prepare the work folder on the destination: another backup is writing .incomplete-" +
                    timestamp);
            snapshots::wait_for_next_second(timestamp);
            // The whole scan and plan are redone under the new name, since another run may have
            // changed the destination meanwhile.
            timestamp = snapshots::snapshot_timestamp();
            continue;
        }
        const std::string& out = started->out;
        // The start command's output is the old folder's name on its first line, followed by the
        // NUL-separated entries found at that folder's top. Output without a newline means no
        // folder was resumed.
        const std::size_t line_end = out.find('\n');
        if (line_end == std::string::npos) return StartedWork{timestamp, false, std::nullopt, std::move(scan->latest)};
        const std::string old_name = out.substr(0, line_end);
        out::line("resuming the interrupted backup left in " + text::decode_trimmed(old_name));
        auto dropped = drop_entries_of_no_source(target, timestamp,
                                                 ssh::nul_separated(std::string_view(out).substr(line_end + 1)));
        if (!dropped) return fail(std::move(dropped.error()));
        // Example: an old name ".incomplete-T" gives resumed_from "T". A name without the prefix
        // is kept as it is.
        constexpr std::string_view k_prefix = ".incomplete-";
        return StartedWork{timestamp, true,
                           old_name.starts_with(k_prefix) ? old_name.substr(k_prefix.size()) : old_name,
                           std::move(scan->latest)};
    }
}

Status clean_work(const config::Target& target) {
    auto listed = run_remote(target, ssh::list_work_command(target), "could not list interrupted backups");
    if (!listed) return fail(std::move(listed.error()));
    // An empty listing means there are no work folders, so nothing is planned or printed.
    if (listed->out.empty()) return {};
    const std::int64_t now = snapshots::utc_now();
    const WorkPlan plan =
        plan_work(ssh::parse_work_listing(listed->out), platform::this_process(), now, platform::process_alive);
    say_left_alone(plan, now);
    // The newest dead folder is never in `remove`, so it survives the prune for the next run to
    // resume.
    if (!plan.remove.empty()) {
        auto removed =
            run_remote(target, ssh::remove_work_command(target, plan.remove), "could not remove interrupted backups");
        if (!removed) return fail(std::move(removed.error()));
    }
    if (plan.newest)
        out::line("  prune: kept interrupted backup " + text::decode_lossy(plan.newest->name) +
                  " for the next run to resume");
    return {};
}

WorkLease::WorkLease(const config::Target& target, std::string timestamp, snapshots::Lease lease)
    : target_(target), timestamp_(std::move(timestamp)), lease_(std::move(lease)) {
    // The heartbeat calls renew() on every beat. That callback captures `this`, so it must not run
    // once the object is gone.
    const auto interval = snapshots::lease_times(false).interval;
    heartbeat_ = std::make_unique<platform::Heartbeat>(interval, [this] { renew(); });
}

WorkLease::~WorkLease() {
    // Stopping the heartbeat before the members are destroyed keeps renew() from running on a dead
    // object.
    stop();
}

void WorkLease::stop() {
    if (heartbeat_) heartbeat_->stop();
}

// One remote command; a failed renewal is tried again at the next beat (the
// lease lasts several intervals). When the lease there is no longer this
// run's, renewing stops: finalisation then refuses the folder.
void WorkLease::renew() {
    // lost_ is atomic because renew() runs on the heartbeat's thread. Once the lease is found
    // lost, every later beat does nothing.
    if (lost_) return;
    // This works on a copy, so lease_ keeps its original times and only the copy sent to the
    // server carries the new renewal time.
    snapshots::Lease renewed = lease_;
    renewed.renewed = snapshots::utc_now();
    platform::Command command = ssh::ssh_command(
        target_, ssh::renew_lease_command(target_, timestamp_, lease_.run_id, snapshots::lease_text(renewed)));
    command.background = true;
    auto done = platform::run(command, platform::collected());
    // Only the k_lease_lost status changes state. A command that did not start, or any other
    // status, leaves the next beat to try again.
    if (done && done->status.code() == ssh::k_lease_lost) lost_ = true;
}

void WorkLease::release() {
    // The heartbeat stops first so that no beat can renew the lease after it has been released.
    stop();
    // The release command's result is not checked; the run has already failed at this point.
    platform::Command command =
        ssh::ssh_command(target_, ssh::release_lease_command(target_, timestamp_, lease_.run_id));
    (void)platform::run(command, platform::collected());
}

}  // namespace quorvel::rsync
