// `list`: the complete snapshots of one target, newest first.
#include "config/config.hpp"
#include "main/commands.hpp"
#include "main/json_output.hpp"
#include "main/label.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"
#include "snapshots/discovery.hpp"

namespace quorvel::commands {

Status list_command(const std::string& config_path, const cli::List& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));

    const config::Target* target = find_target(*config, cmd.target);
    if (!target) return fail("no target named '" + cmd.target + "'");

    auto snapshots = snapshots::list_snapshots(*target);
    if (!snapshots) return fail(std::move(snapshots.error()));

    if (cmd.json) {
        // {"target", "destination", "snapshots": [newest first]}
        nlohmann::ordered_json doc;
        doc["target"] = target->name;
        doc["destination"] = destination_label(*target);
        doc["snapshots"] = *snapshots;
        print_json(doc);
        return {};
    }
    out::line("Snapshots for " + target->name + " (" + destination_label(*target) + "):");
    if (snapshots->empty()) out::line("  (none)");
    for (const std::string& name : *snapshots) out::line("  " + name);
    out::line("");
    out::line(std::to_string(snapshots->size()) + " snapshot(s)");
    return {};
}

}  // namespace quorvel::commands
