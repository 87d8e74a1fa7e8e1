/*
 * Loads the configuration once, selects targets from it, and then runs a per-target step inside
 * the output's per-target framing. load_selection moves the Config into the Selection before
 * selecting, so the references point at the Selection's own vector.
 */
#include "main/target_loop.hpp"

#include "config/config.hpp"
#include "platform/output.hpp"

namespace quorvel {

Result<Selection> load_selection(const std::string& config_path, const std::optional<std::string>& name) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    Selection selection(std::move(*config));
    auto targets = select_targets(selection.config, name);
    if (!targets) return fail(std::move(targets.error()));
    selection.targets = std::move(*targets);
    return selection;
}

Result<std::size_t> count_failures(const std::vector<TargetRef>& targets, const TargetStep& step,
                                   const std::function<bool()>& stop) {
    std::size_t failed = 0;
    for (const config::Target& target : targets) {
        out::begin_target();
        auto target_failed = step(target);
        // A step error still closes the target's output part, marked failed; the error then ends
        // the loop and no later target runs.
        if (!target_failed) {
            out::end_target(true);
            return fail(std::move(target_failed.error()));
        }
        out::end_target(*target_failed);
        if (*target_failed) ++failed;
        // stop is asked only after a target finishes, so the current target is always counted.
        if (stop && stop()) break;
    }
    return failed;
}

}  // namespace quorvel
