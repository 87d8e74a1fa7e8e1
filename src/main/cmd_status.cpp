// `status`: per target, from the history, the last good backup, the last
// failure and whether it is overdue. Fails when a shown target is overdue, so
// a monitor can call it.
#include "main/commands.hpp"
#include "main/json_output.hpp"
#include "main/label.hpp"
#include "main/target_loop.hpp"
#include "main/target_status.hpp"
#include "platform/output.hpp"

namespace quorvel::commands {

Status status_command(const std::string& config_path, const cli::TargetStatus& cmd) {
    auto selection = load_selection(config_path, cmd.target);
    if (!selection) return fail(std::move(selection.error()));
    auto history = services::read_history(config_path);
    if (!history) return fail(std::move(history.error()));

    const schedule::LocalTime now = schedule::local_now();
    const std::chrono::seconds offset_now = schedule::utc_offset_now();
    std::size_t overdue = 0;
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const config::Target& target : selection->targets) {
        const auto it = history->find(target.name);
        const services::TargetHistory seen = it == history->end() ? services::TargetHistory{} : it->second;
        const TargetState state =
            target_state(target, schedule::schedules_of(selection->config, target.name), seen, now, offset_now);
        if (state.overdue) ++overdue;
        if (cmd.json) {
            rows.push_back(status_json(state));
            continue;
        }
        out::line(target_header(target));
        for (const std::string& line : status_lines(state)) out::line(line);
    }
    if (cmd.json) {
        nlohmann::ordered_json doc;
        doc["targets"] = std::move(rows);
        print_json(doc);
    }
    if (overdue > 0) return fail(std::to_string(overdue) + " target(s) overdue");
    return {};
}

}  // namespace quorvel::commands
