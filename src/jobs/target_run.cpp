// One configured target's run: the destination guard, the target lock, the
// VPN, the check that the destination shows the snapshots made before, the
// backup, the prune after a good backup, the VPN down again, and the
// outcome report, in that order.
#include "jobs/target_run.hpp"

#include <algorithm>

#include "config/secrets.hpp"
#include "destination/earlier_snapshots.hpp"
#include "destination/prune.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"
#include "services/history.hpp"
#include "services/report.hpp"
#include "snapshots/unreadable.hpp"

namespace quorvel::jobs {

namespace {

constexpr const char* k_empty_dest = "empty 'dest' — refusing to run";
constexpr const char* k_not_recorded =
    "  the backup was made, but the history does not record it: `status` and `run --due` cannot see it";

// History line written directly, for the failures that get no ping and no
// notification (a busy lock, a failed prune).
void record_failure(const RunSettings& run, const RunServices& world, const std::string& op,
                    const config::Target& target, const std::string& detail, services::Started started) {
    if (run.dry_run) return;
    world.record(run.config_path, services::make_entry(op, target.name, false, detail, started));
}

// True when the history line was written (or a dry run writes none).
bool report(const RunSettings& run, const RunServices& world, const config::Target& target, bool ok,
            const std::string& detail, services::Started started) {
    if (run.dry_run) return true;
    return world.report_outcome(run.context, target, ok, detail, started);
}

// The report of a snapshot made without some files; the run counts as
// partial unless its history line could not be written.
TargetResult report_partial(const RunSettings& run, const RunServices& world, const config::Target& target,
                            const snapshots::Made& made, services::Started started) {
    const std::string detail =
        "partial snapshot " + made.snapshot + ": " + snapshots::unreadable_summary(made.unreadable);
    out::err_line("  partial: " + snapshots::unreadable_summary(made.unreadable));
    if (target.has_retention_policy())
        out::line("  prune skipped: the snapshot is partial, and older snapshots may hold the files it lacks");
    if (run.dry_run) return TargetResult::Partial;
    std::vector<std::string> named(
        made.unreadable.begin(), made.unreadable.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               made.unreadable.size(), snapshots::k_unreadable_named)));
    const bool recorded =
        world.report_partial(run.context, target, detail,
                             services::PartialBackup{made.snapshot, made.unreadable.size(), std::move(named)}, started);
    if (recorded) return TargetResult::Partial;
    out::err_line(k_not_recorded);
    return TargetResult::Failed;
}

}  // namespace

TargetResult run_target(const RunSettings& run, const RunServices& world, const config::Target& configured) {
    // The history records how long the target's run took, from here to its report.
    const services::Started started = std::chrono::steady_clock::now();
    out::line(destination::target_header(*world.open_destination(configured)));

    if (text::is_blank(configured.dest)) {
        out::err_line("  target '" + configured.name + "': " + k_empty_dest);
        report(run, world, configured, false, k_empty_dest, started);
        return TargetResult::Failed;
    }

    // Read once, for the backup and the prune alike.
    auto with_secrets = config::resolve_secrets(configured);
    if (!with_secrets) {
        const std::string error = with_secrets.error().chain();
        out::err_line("  " + error);
        report(run, world, configured, false, error, started);
        return TargetResult::Failed;
    }
    const config::Target& target = *with_secrets;
    const auto destination = world.open_destination(target);

    // Held until this function returns: through the backup, the prune and
    // the report, released on every path before the next target.
    auto lock = world.lock(target);
    if (!lock) {
        const std::string error = lock.error().chain();
        out::err_line("  " + error);
        record_failure(run, world, "backup", target, error, started);
        return TargetResult::Failed;
    }

    bool vpn_brought_up = false;
    if (!text::is_blank(target.vpn)) {
        if (world.vpn_is_active(target.vpn)) {
            out::line("  VPN: " + target.vpn + " already connected");
        } else {
            out::line("  VPN: connecting " + target.vpn + "…");
            auto up = world.vpn_up(target.vpn);
            if (!up) {
                const std::string error = up.error().chain();
                out::err_line("  " + error);
                report(run, world, target, false, error, started);
                return TargetResult::Failed;
            }
            vpn_brought_up = true;
        }
    }

    // An empty destination where the history records snapshots is most often
    // a disk that is not mounted: nothing is written there unless asked.
    Result<snapshots::Made> made;
    if (Status shown = run.fresh ? Status{} : destination::check_earlier_snapshots(run.config_path, *destination);
        !shown) {
        made = fail(std::move(shown.error()));
    } else {
        made = destination->backup(run.dry_run, run.progress);
    }
    // A partial snapshot lacks files that older snapshots may hold: no prune
    // after it, so that a file unreadable for weeks is not pruned away from
    // every snapshot that still has it.
    const bool partial = made && made->partial();
    Status pruned;
    const services::Started prune_started = std::chrono::steady_clock::now();
    if (made && !partial && target.has_retention_policy()) {
        pruned = destination::prune_target(run.config_path, *destination, run.dry_run, made->snapshot);
    }

    // The target's work on its destination is done (a shared connection
    // ends here, while the VPN is still up).
    destination->close();

    // Down before the report, so the ping goes out without the VPN.
    if (vpn_brought_up) world.vpn_down(target.vpn);

    if (!made) {
        const std::string error = made.error().chain();
        out::err_line("  " + error);
        report(run, world, target, false, error, started);
        return TargetResult::Failed;
    }
    if (partial) return report_partial(run, world, target, *made, started);
    const bool recorded = report(run, world, target, true, "snapshot " + made->snapshot, started);
    if (!recorded) {
        // Without its history line the backup is invisible to `status` and
        // `run --due`: a schedule would run it again and again, and nobody
        // would be told. The run fails so that the schedule's log shows it.
        out::err_line(k_not_recorded);
    }

    if (!pruned) {
        const std::string error = pruned.error().chain();
        out::err_line("  prune failed: " + error);
        record_failure(run, world, "prune", target, error, prune_started);
        return TargetResult::Failed;
    }
    return recorded ? TargetResult::Done : TargetResult::Failed;
}

}  // namespace quorvel::jobs
