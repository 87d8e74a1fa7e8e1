// `prune`: applies each selected target's retention policy under its lock.
#include "config/config.hpp"
#include "config/secrets.hpp"
#include "destination/prune.hpp"
#include "main/commands.hpp"
#include "main/label.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"
#include "services/history.hpp"
#include "services/lock.hpp"

namespace quorvel::commands {

namespace {

Status prune_locked(const std::string& config_path, const config::Target& configured, bool dry_run) {
    auto target = config::resolve_secrets(configured);
    if (!target) return fail(std::move(target.error()));
    // The lock is held until the handle goes out of scope on return.
    auto lock = services::lock_target(*target);
    if (!lock) return fail(std::move(lock.error()));
    const auto destination = destination::open(*target);
    return destination::prune_target(config_path, *destination, dry_run);
}

}  // namespace

Status prune_command(const std::string& config_path, const cli::Prune& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    auto targets = select_targets(*config, cmd.target);
    if (!targets) return fail(std::move(targets.error()));

    std::size_t failed = 0;
    out::set_quiet(cmd.quiet);
    for (const config::Target& target : *targets) {
        out::begin_target();
        out::line(target_header(target));
        if (!target.has_retention_policy()) {
            out::line("  no retention policy — keeping all snapshots");
            out::end_target(false);
            continue;
        }
        auto pruned = prune_locked(config_path, target, cmd.dry_run);
        if (pruned) {
            out::end_target(false);
            continue;
        }

        ++failed;
        const std::string chain = pruned.error().chain();
        out::err_line("  " + chain);
        if (!cmd.dry_run) {
            services::append_history_or_warn(config_path, services::make_entry("prune", target.name, false, chain));
        }
        out::end_target(true);
    }

    if (failed > 0) return fail(std::to_string(failed) + " target(s) failed to prune");
    return {};
}

}  // namespace quorvel::commands
