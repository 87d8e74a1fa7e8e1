// Applying a target's retention policy on its destination: remove interrupted
// work, list the snapshots, plan, print the plan, delete (and remove what
// deletions that were cut off left), record the outcome.
#include "destination/prune.hpp"

#include "platform/output.hpp"
#include "services/history.hpp"
#include "services/history_read.hpp"
#include "snapshots/naming.hpp"
#include "snapshots/retention.hpp"

namespace quorvel::destination {

namespace {

void remove_interrupted(Destination& destination) {
    auto removed = destination.clean_interrupted();
    if (!removed) {
        out::err_line("  warning: could not clean interrupted snapshot work dirs");
        return;
    }
    if (*removed > 0) out::line("  prune: removed " + std::to_string(*removed) + " interrupted snapshot(s)");
}

void say_swept(std::size_t removed) {
    if (removed > 0)
        out::line("  prune: removed " + std::to_string(removed) + " leftover(s) of an interrupted deletion");
}

// What deletions that were cut off left, when nothing else is deleted. They
// are no snapshots any more: a failure is a warning, never the prune's.
void sweep_leftovers(Destination& destination, const std::vector<std::string>& leftovers) {
    auto removed = destination.delete_snapshots({}, leftovers);
    if (!removed) {
        out::err_line(
            "  warning: could not remove the leftovers of an interrupted deletion (the next prune tries "
            "again): " +
            removed.error().chain());
        return;
    }
    say_swept(*removed);
}

// The snapshot of the target's last successful backup as the history
// records it. A history that cannot be read protects nothing more: the
// prune goes on, with a warning.
std::optional<std::string> last_backed_up(const std::string& config_path, const std::string& target) {
    auto history = services::read_history(config_path);
    if (!history) {
        out::err_line("  warning: " + history.error().chain());
        return std::nullopt;
    }
    const auto seen = history->find(target);
    if (seen == history->end()) return std::nullopt;
    const std::optional<services::LogEntry>& success = seen->second.last_success;
    if (!success) return std::nullopt;
    return services::snapshot_of(success->detail);
}

}  // namespace

Status prune_target(const std::string& config_path, Destination& destination, bool dry_run,
                    const std::optional<std::string>& made_by_run) {
    const config::Target& target = destination.target();
    if (!target.has_retention_policy()) return {};
    const services::Started started = std::chrono::steady_clock::now();

    if (!dry_run) remove_interrupted(destination);

    auto listed = destination.list_snapshots();
    if (!listed) return fail(std::move(listed.error()));
    const std::vector<std::string>& snapshots = listed->snapshots;

    // Snapshot names are local times: after the clock was set back, the
    // newest backup can have the oldest name. The newest backup stays
    // whatever the rules say: the run's own snapshot, or on a prune of its
    // own the last backup the history records (the only record of it where
    // there is no `latest`); and the one `latest` points at.
    std::vector<std::string> protected_names;
    if (made_by_run) {
        protected_names.push_back(*made_by_run);
    } else if (auto recorded = last_backed_up(config_path, target.name)) {
        protected_names.push_back(std::move(*recorded));
    }
    if (const std::optional<std::string>& latest = listed->latest; latest) protected_names.push_back(*latest);

    // keep_within counts back from the newest snapshot, or from now when that
    // one is dated ahead of the clock.
    const auto now = snapshots::parse_snapshot_time(snapshots::snapshot_timestamp());
    // has_retention_policy() above holds only when there is a retention table.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
    const snapshots::RetentionPlan plan = snapshots::retention_plan(snapshots, *target.retention, protected_names, now);
    const std::string kept = std::to_string(plan.keep.size());
    const std::string deleted = std::to_string(plan.delete_.size());
    if (plan.delete_.empty()) {
        out::line("  prune: nothing to delete (" + kept + " kept)");
        if (!dry_run && !listed->deleting.empty()) sweep_leftovers(destination, listed->deleting);
        return {};
    }

    out::line("  prune: deleting " + deleted + " of " + std::to_string(snapshots.size()) + " snapshot(s), keeping " +
              kept);
    for (const std::string& name : plan.delete_) out::line("    - " + name);
    if (dry_run) {
        out::line("  (dry-run: nothing deleted)");
        return {};
    }

    auto removed = destination.delete_snapshots(plan.delete_, listed->deleting);
    if (!removed) return fail(std::move(removed.error()));
    say_swept(*removed);
    out::line("  prune: done");

    services::append_history_or_warn(
        config_path,
        services::make_entry("prune", target.name, true, "deleted " + deleted + ", kept " + kept, started));
    return {};
}

}  // namespace quorvel::destination
