// `run` over the configured targets: each one's run (jobs::run_target) in
// turn. A failed target is printed and counted; the loop goes on with the
// next one.
#include "jobs/target_run.hpp"
#include "main/due.hpp"
#include "main/run_paths.hpp"
#include "main/target_loop.hpp"
#include "platform/output.hpp"
#include "platform/signals.hpp"

namespace quorvel {

Status run_configured(const std::string& config_path, const cli::Run& cmd) {
    auto selection = load_selection(config_path, cmd.target);
    if (!selection) return fail(std::move(selection.error()));
    std::vector<TargetRef>& targets = selection->targets;
    if (cmd.due) {
        auto due = due_targets(selection->config, targets, config_path, schedule::local_now(),
                               schedule::utc_offset_now(), newest_snapshot_on_destination);
        if (!due) return fail(std::move(due.error()));
        targets = std::move(*due);
        if (targets.empty()) out::line("No target is due.");
    }

    const jobs::RunSettings run{
        config_path, {config_path, selection->config.notify_enabled()}, cmd.dry_run, cmd.progress, cmd.fresh};
    const jobs::RunServices world = jobs::real_services();
    // Asked to stop (Ctrl-C, SIGTERM): the current target has been reported;
    // the remaining ones are not started.
    std::size_t partial = 0;
    auto failed = count_failures(
        targets,
        [&run, &world, &partial](const config::Target& target) -> Result<bool> {
            const jobs::TargetResult result = jobs::run_target(run, world, target);
            if (result == jobs::TargetResult::Partial) ++partial;
            return result == jobs::TargetResult::Failed;
        },
        [] { return platform::stop_requested() != 0; });
    if (!failed) return fail(std::move(failed.error()));

    // A failure outweighs a partial backup, which outweighs success.
    if (*failed > 0) {
        std::string message = std::to_string(*failed) + " target(s) failed";
        if (partial > 0) message += ", " + std::to_string(partial) + " backed up in part";
        return fail(message);
    }
    if (platform::stop_requested() != 0) return fail("stopped by signal " + std::to_string(platform::stop_requested()));
    if (partial > 0)
        return fail(Error(std::to_string(partial) + " target(s) backed up in part: some files could not be read")
                        .with_exit_status(k_exit_partial));
    return {};
}

}  // namespace quorvel
