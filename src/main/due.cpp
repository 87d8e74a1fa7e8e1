/*
 * Picks the selected targets that `run --due` should run. Each target's schedules are tested
 * against its last backup time from the history beside the configuration; a time dated ahead of
 * the clock is dropped with a warning, so the target counts as due. When the history cannot be
 * written, a caller-given function reporting the newest snapshot on the destination may still rule
 * a due target out.
 */
#include "main/due.hpp"

#include "config/secrets.hpp"
#include "destination/destination.hpp"
#include "main/target_status.hpp"
#include "platform/output.hpp"
#include "schedule/clock_ahead.hpp"
#include "services/history.hpp"
#include "services/history_read.hpp"
#include "snapshots/discovery.hpp"
#include "snapshots/naming.hpp"

namespace quorvel {

namespace {

// The time of the target's last backup as `--due` may take it: the last
// good one, or a partial one after it (its snapshot was made; a run at once
// would find the same files unreadable).
std::optional<schedule::LocalTime> last_backup_time(const config::Target& target,
                                                    const std::map<std::string, services::TargetHistory>& history,
                                                    schedule::LocalTime now, std::chrono::seconds offset_now) {
    const auto it = history.find(target.name);
    if (it == history.end()) return std::nullopt;
    const std::optional<services::LogEntry>& backup =
        it->second.last_partial ? it->second.last_partial : it->second.last_success;
    if (!backup) return std::nullopt;
    const std::string& time = backup->time;
    const auto last = schedule::history_time(time, backup->utc_offset, offset_now);
    // A time that cannot be placed gives nothing, as for a target without history.
    if (!last) return std::nullopt;
    if (const auto ahead = schedule::ahead_of_clock(*last, now)) {
        out::err_line("  warning: the last backup of '" + target.name + "' is dated " + time + ", " +
                      format_age(*ahead) +
                      " ahead of this computer's clock — the clock was wrong then or is now; the target is due");
        return std::nullopt;
    }
    return last;
}

}  // namespace

Result<std::vector<TargetRef>> due_targets(const config::Config& config, const std::vector<TargetRef>& selected,
                                           const std::string& config_path, schedule::LocalTime now,
                                           std::chrono::seconds offset_now, const NewestSnapshotTime& newest_snapshot) {
    auto history = services::read_history(config_path);
    if (!history) return fail(std::move(history.error()));
    // Writability is checked once before the loop, so every target is judged the same way below.
    const Status writable = services::history_writable(config_path);
    if (!writable) {
        out::err_line("  warning: could not write history: " + writable.error().chain() +
                      " — `run --due` goes by the newest snapshot on each destination instead");
    }
    std::vector<TargetRef> due;
    for (const TargetRef& ref : selected) {
        const config::Target& target = ref.get();
        const std::vector<config::Schedule> schedules = schedule::schedules_of(config, target.name);
        if (!schedule::is_due(schedules, last_backup_time(target, *history, now, offset_now), now)) continue;
        if (!writable) {
            const auto newest = newest_snapshot(target);
            // The history's verdict is overruled only when the destination gives a newest snapshot
            // that is not ahead of the clock and by which the schedules are not yet due; an
            // unlistable destination or a future-dated snapshot leaves the target due.
            if (newest && !schedule::ahead_of_clock(*newest, now) && !schedule::is_due(schedules, newest, now)) {
                continue;
            }
        }
        due.push_back(ref);
    }
    return due;
}

std::optional<schedule::LocalTime> newest_snapshot_on_destination(const config::Target& configured) {
    auto target = config::resolve_secrets(configured);
    if (!target) return std::nullopt;
    const auto destination = destination::open(*target);
    auto listing = destination->list_snapshots();
    // Closed before the listing is examined, so every early return below leaves the connection
    // already closed.
    destination->close();
    if (!listing) return std::nullopt;
    const auto newest = snapshots::most_recent_snapshot(*listing);
    if (!newest) return std::nullopt;
    // The time is parsed from what most_recent_snapshot returned, then taken as local time with
    // the same count since the epoch.
    const auto time = snapshots::parse_snapshot_time(*newest);
    if (!time) return std::nullopt;
    return schedule::LocalTime(time->time_since_epoch());
}

}  // namespace quorvel
