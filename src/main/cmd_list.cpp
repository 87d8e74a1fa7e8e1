// `list`: the complete snapshots of one target, newest first.
#include "config/config.hpp"
#include "config/secrets.hpp"
#include "destination/destination.hpp"
#include "main/commands.hpp"
#include "main/json_output.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"

namespace quorvel::commands {

Status list_command(const std::string& config_path, const cli::List& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));

    // find_target yields null for an unknown name, and no_target_error builds the message from the
    // loaded config.
    const config::Target* configured = find_target(*config, cmd.target);
    if (!configured) return fail(no_target_error(*config, cmd.target));
    auto target = config::resolve_secrets(*configured);
    if (!target) return fail(std::move(target.error()));

    // The destination is opened only after secrets resolve; list_snapshots is the first call that
    // needs them and may fail on its own.
    const auto destination = destination::open(*target);
    auto listing = destination->list_snapshots();
    if (!listing) return fail(std::move(listing.error()));
    // A reference into listing, which stays alive until return, so nothing is copied.
    const std::vector<std::string>& snapshots = listing->snapshots;

    // The JSON branch returns before any text line, so its output is the document alone.
    if (cmd.json) {
        // {"target", "destination", "snapshots": [newest first]}
        nlohmann::ordered_json doc;
        doc["target"] = target->name;
        doc["destination"] = destination->label();
        doc["snapshots"] = snapshots;
        print_json(doc);
        return {};
    }
    out::line("Snapshots for " + target->name + " (" + destination->label() + "):");
    // An empty list still ends with the blank line and "0 snapshot(s)".
    if (snapshots.empty()) out::line("  (none)");
    for (const std::string& name : snapshots) out::line("  " + name);
    out::line("");
    out::line(std::to_string(snapshots.size()) + " snapshot(s)");
    return {};
}

}  // namespace quorvel::commands
