// `check`: compares one snapshot of each selected target with the current
// sources by content. Differences are a result, not a failure.
#include <cstdint>

#include "config/secrets.hpp"
#include "destination/destination.hpp"
#include "main/commands.hpp"
#include "main/target_loop.hpp"
#include "platform/output.hpp"
#include "services/history_read.hpp"
#include "snapshots/content.hpp"

namespace quorvel::commands {

namespace {

// Compares one snapshot of the target; true when the target counts as
// failed. A listing error ends the whole command: nothing sensible can be said
// about a destination that cannot be read.
Result<bool> check_one(const std::string& config_path, const config::Target& configured,
                       const std::optional<std::string>& wanted) {
    auto with_secrets = config::resolve_secrets(configured);
    if (!with_secrets) {
        out::line("== " + configured.name + " ==");
        out::err_line("  " + with_secrets.error().chain());
        return true;
    }
    const config::Target& target = *with_secrets;
    const auto destination = destination::open(target);
    std::string snapshot;
    if (!snapshots::wants_most_recent(wanted)) {
        // A name given by hand is looked up first: compared with a snapshot
        // that is not there, every file would read as differing.
        auto listing = destination->list_snapshots();
        auto picked = listing ? snapshots::pick_snapshot(*listing, wanted, target.name)
                              : Result<std::string>(fail(std::move(listing.error())));
        if (!picked) {
            out::line("== " + target.name + " ==");
            out::err_line("  " + picked.error().chain());
            return true;
        }
        snapshot = std::move(*picked);
    } else {
        auto listing = destination->list_snapshots();
        if (!listing) return fail(std::move(listing.error()));
        listing->recorded = services::recorded_snapshot(config_path, target.name);
        const auto recent = snapshots::most_recent_snapshot(*listing);
        if (!recent) {
            out::line("== " + target.name + " ==");
            out::line("  no snapshots to verify");
            return false;
        }
        snapshot = *recent;
    }

    out::line("== " + target.name + " — verifying snapshot " + snapshot + " ==");
    auto count = destination->check(snapshot);
    if (!count) {
        out::err_line("  " + count.error().chain());
        return true;
    }
    if (*count > 0) {
        out::line("  ⚠ " + std::to_string(*count) +
                  " path(s) differ from the current sources (expected if the sources changed since this "
                  "snapshot was made)");
    } else {
        out::line("  ✓ verified — the snapshot matches the current sources");
    }
    return false;
}

}  // namespace

Status check_command(const std::string& config_path, const cli::Check& cmd) {
    auto selection = load_selection(config_path, cmd.target);
    if (!selection) return fail(std::move(selection.error()));
    auto failed = count_failures(
        selection->targets, [&](const config::Target& target) { return check_one(config_path, target, cmd.snapshot); });
    if (!failed) return fail(std::move(failed.error()));
    if (*failed > 0) return fail(std::to_string(*failed) + " target(s) could not be verified");
    return {};
}

}  // namespace quorvel::commands
