// `check`: compares one snapshot of each selected target with the current
// sources by content. Differences are a result, not a failure.
#include <algorithm>
#include <cstdint>

#include "config/config.hpp"
#include "config/secrets.hpp"
#include "destination/destination.hpp"
#include "main/commands.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"

namespace quorvel::commands {

namespace {

std::string missing_snapshot(const config::Target& target, const std::string& snapshot) {
    return "no snapshot " + snapshot + " on target '" + target.name + "'";
}

}  // namespace

Status check_command(const std::string& config_path, const cli::Check& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    auto targets = select_targets(*config, cmd.target);
    if (!targets) return fail(std::move(targets.error()));

    std::size_t failed = 0;
    for (const config::Target& configured : *targets) {
        auto with_secrets = config::resolve_secrets(configured);
        if (!with_secrets) {
            ++failed;
            out::line("== " + configured.name + " ==");
            out::err_line("  " + with_secrets.error().chain());
            continue;
        }
        const config::Target& target = *with_secrets;
        const auto destination = destination::open(target);
        std::string snapshot;
        if (cmd.snapshot) {
            // A name given by hand is looked up first: compared with a
            // snapshot that is not there, every file would read as differing.
            snapshot = *cmd.snapshot;
            auto listing = destination->list_snapshots();
            const bool found = listing && std::ranges::find(listing->snapshots, snapshot) != listing->snapshots.end();
            if (!found) {
                ++failed;
                out::line("== " + target.name + " ==");
                out::err_line("  " + (listing ? missing_snapshot(target, snapshot) : listing.error().chain()));
                continue;
            }
        } else {
            // A listing error ends the whole command: nothing sensible can be
            // said about a destination that cannot be read.
            auto listing = destination->list_snapshots();
            if (!listing) return fail(std::move(listing.error()));
            const auto recent = snapshots::most_recent_snapshot(*listing);
            if (!recent) {
                out::line("== " + target.name + " ==");
                out::line("  no snapshots to verify");
                continue;
            }
            snapshot = *recent;
        }

        out::line("== " + target.name + " — verifying snapshot " + snapshot + " ==");
        auto count = destination->check(snapshot);
        if (!count) {
            ++failed;
            out::err_line("  " + count.error().chain());
        } else if (*count > 0) {
            out::line("  ⚠ " + std::to_string(*count) +
                      " path(s) differ from the current sources (expected if the sources changed since this "
                      "snapshot was made)");
        } else {
            out::line("  ✓ verified — the snapshot matches the current sources");
        }
    }

    if (failed > 0) return fail(std::to_string(failed) + " target(s) could not be verified");
    return {};
}

}  // namespace quorvel::commands
