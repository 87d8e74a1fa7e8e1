// One backup of an rclone or ftp target: the planned rclone calls, run one
// after the other with the marker present from the first write to the last.
#include <chrono>
#include <thread>

#include "platform/output.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/naming.hpp"
#include "snapshots/stopped.hpp"

namespace quorvel::rclone {

namespace {

// Waits until the local clock no longer gives `name` (at most a little over a
// second; a clock that does not move is not waited for forever).
void wait_for_next_second(const std::string& name) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 30 && snapshots::snapshot_timestamp() == name; ++i) std::this_thread::sleep_for(50ms);
}

// The snapshot name of this run. Two runs of one target within the same
// second would share a name, and the second would write the marker of the
// first, finished snapshot: hidden, and purged by a later clean-up. A name
// that is already on the destination (as a folder or a marker) is therefore
// never reused; the run waits for the next second instead.
Result<std::string> fresh_snapshot_name(const RemoteListing& listing) {
    constexpr int k_attempts = 10;
    std::string name = snapshots::snapshot_timestamp();
    for (int i = 0; i < k_attempts && snapshot_name_taken(listing, name); ++i) {
        wait_for_next_second(name);
        name = snapshots::snapshot_timestamp();
    }
    if (snapshot_name_taken(listing, name))
        return fail("snapshot " + name + " already exists on the destination — is the clock set back?");
    return name;
}

}  // namespace

Result<std::string> backup_rclone(const config::Target& target, bool dry_run) {
    if (auto ok = precheck_secrets(target); !ok) return fail(std::move(ok.error()));

    // An unreadable destination lists as empty: no previous snapshot, a full copy.
    auto listed = list_remote(target);
    const RemoteListing listing = listed ? std::move(*listed) : RemoteListing{};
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
            if (active) wait_for_next_second(name);
        }
    } leave_second{*snapshot, !dry_run};

    for (const auto& cmd : plan_backup(target, *snapshot, dry_run, listing)) {
        // Asked to stop (SIGINT, SIGTERM, SIGHUP): no further step runs, so
        // the marker stays and the snapshot is never listed.
        if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
        out::line("$ " + text::display_command(cmd.program, cmd.args));
        auto done = run_rclone(cmd.args, rclone_env(target), platform::shared());
        if (!done) return fail(std::move(done.error()).wrap("could not start rclone"));
        if (auto stopped = snapshots::not_stopped(); !stopped) return fail(stopped.error());
        if (!done->status.success()) return fail("rclone failed (exit " + exit_text(done->status) + ")");
    }

    if (dry_run) {
        out::line("(dry run: no snapshot created)");
        return *snapshot;
    }
    // The listing from before the copies still holds: the lock has kept every
    // other run of this target away since, and this run's own marker is
    // skipped. Listing again would cost one more start of rclone.
    const auto removed = clean_interrupted(target, *snapshot, listing);
    if (!removed.empty()) out::line("  removed " + std::to_string(removed.size()) + " interrupted snapshot(s)");
    out::line("snapshot " + *snapshot + " complete");
    return *snapshot;
}

}  // namespace quorvel::rclone
