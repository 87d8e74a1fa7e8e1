// `prune`: applies each selected target's retention policy under its lock.
#include "config/secrets.hpp"
#include "destination/prune.hpp"
#include "main/commands.hpp"
#include "main/target_loop.hpp"
#include "platform/output.hpp"
#include "services/history.hpp"
#include "services/lock.hpp"

namespace quorvel::commands {

namespace {

Status prune_locked(const std::string& config_path, destination::Destination& destination, bool dry_run) {
    // The lock is held until the handle goes out of scope on return.
    auto lock = services::lock_target(destination.target());
    if (!lock) return fail(std::move(lock.error()));
    return destination::prune_target(config_path, destination, dry_run);
}

// True when the target counts as failed.
bool prune_one(const std::string& config_path, const config::Target& target, bool dry_run) {
    const services::Started started = std::chrono::steady_clock::now();
    out::line(destination::target_header(*destination::open(target)));
    if (!target.has_retention_policy()) {
        out::line("  no retention policy — keeping all snapshots");
        return false;
    }
    // Secrets are read only for a target that is going to be pruned.
    auto with_secrets = config::resolve_secrets(target);
    auto pruned = with_secrets ? prune_locked(config_path, *destination::open(*with_secrets), dry_run)
                               : Status(fail(std::move(with_secrets.error())));
    if (pruned) return false;

    const std::string chain = pruned.error().chain();
    out::err_line("  " + chain);
    if (!dry_run) {
        services::append_history_or_warn(config_path,
                                         services::make_entry("prune", target.name, false, chain, started));
    }
    return true;
}

}  // namespace

Status prune_command(const std::string& config_path, const cli::Prune& cmd) {
    auto selection = load_selection(config_path, cmd.target);
    if (!selection) return fail(std::move(selection.error()));

    out::set_quiet(cmd.quiet);
    auto failed = count_failures(selection->targets, [&](const config::Target& target) -> Result<bool> {
        return prune_one(config_path, target, cmd.dry_run);
    });
    if (!failed) return fail(std::move(failed.error()));
    if (*failed > 0) return fail(std::to_string(*failed) + " target(s) failed to prune");
    return {};
}

}  // namespace quorvel::commands
