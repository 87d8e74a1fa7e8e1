// Applying a target's retention policy on its destination: remove interrupted
// work, list the snapshots, plan, print the plan, delete, record the outcome.
#include "snapshots/prune.hpp"

#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rclone/rclone.hpp"
#include "services/history.hpp"
#include "snapshots/discovery.hpp"
#include "snapshots/retention.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::snapshots {

namespace {

void remove_interrupted(const config::Target& target) {
    if (target.backend == config::Backend::Ssh) {
        auto done = platform::run(ssh::ssh_command(target, ssh::cleanup_command(target)), platform::collected());
        if (!done || !done->status.success()) {
            out::err_line("  warning: could not clean interrupted snapshot work dirs");
        }
        return;
    }
    const std::vector<std::string> removed = rclone::clean_interrupted(target, "");
    if (!removed.empty()) {
        out::line("  prune: removed " + std::to_string(removed.size()) + " interrupted snapshot(s)");
    }
}

Status delete_snapshots(const config::Target& target, const std::vector<std::string>& names) {
    if (target.backend == config::Backend::Ssh) {
        // One remote command removes them all.
        auto done = platform::run(ssh::ssh_command(target, ssh::delete_command(target, names)), platform::collected());
        if (!done) return fail(std::move(done.error()).wrap("could not start ssh for deletion"));
        if (!done->status.success()) {
            return fail("deletion failed (exit " + std::to_string(done->status.display_code()) +
                        "): " + text::decode_trimmed(done->err));
        }
        return {};
    }
    // One at a time, each hidden by its marker while it is purged; the first
    // failure stops the rest.
    for (const std::string& name : names) {
        if (auto deleted = rclone::delete_snapshot(target, name); !deleted) return deleted;
    }
    return {};
}

}  // namespace

Status prune_target(const std::string& config_path, const config::Target& target, bool dry_run,
                    const std::optional<std::string>& made_by_run) {
    if (!target.has_retention_policy()) return {};

    if (!dry_run) remove_interrupted(target);

    auto listed = read_destination(target);
    if (!listed) return fail(std::move(listed.error()));
    const std::vector<std::string>& snapshots = listed->snapshots;

    // Snapshot names are local times: after the clock was set back, the
    // newest backup can have the oldest name. The run's own snapshot and the
    // one `latest` points at stay whatever the rules say.
    std::vector<std::string> protected_names;
    if (made_by_run) protected_names.push_back(*made_by_run);
    if (const std::optional<std::string>& latest = listed->latest; latest) protected_names.push_back(*latest);

    // has_retention_policy() above holds only when there is a retention table.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
    const RetentionPlan plan = retention_plan(snapshots, *target.retention, protected_names);
    const std::string kept = std::to_string(plan.keep.size());
    const std::string deleted = std::to_string(plan.delete_.size());
    if (plan.delete_.empty()) {
        out::line("  prune: nothing to delete (" + kept + " kept)");
        return {};
    }

    out::line("  prune: deleting " + deleted + " of " + std::to_string(snapshots.size()) + " snapshot(s), keeping " +
              kept);
    for (const std::string& name : plan.delete_) out::line("    - " + name);
    if (dry_run) {
        out::line("  (dry-run: nothing deleted)");
        return {};
    }

    if (auto removed = delete_snapshots(target, plan.delete_); !removed) return removed;
    out::line("  prune: done");

    services::append_history_or_warn(
        config_path, services::make_entry("prune", target.name, true, "deleted " + deleted + ", kept " + kept));
    return {};
}

}  // namespace quorvel::snapshots
