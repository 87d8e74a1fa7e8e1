// `status`: per target, from the history, the last good backup, the last
// failure and whether it is overdue. Fails when a shown target is overdue, so
// a monitor can call it.
#include "main/commands.hpp"
#include "main/json_output.hpp"
#include "main/label.hpp"
#include "main/target_loop.hpp"
#include "main/target_status.hpp"
#include "platform/output.hpp"
#include "services/healthcheck.hpp"
#include "services/report.hpp"

namespace quorvel::commands {

namespace {

// `--alert`: an overdue target is reported as a failed backup would be, to
// the desktop and the health check, so that a backup that stopped happening
// reaches someone who is not reading this output.
void alert_overdue(const config::Config& config, const config::Target& target, const TargetState& state, bool say) {
    const auto overdue = overdue_text(state);
    if (!overdue) return;
    const auto raised = services::report_overdue({"", config.notify_enabled()}, target, *overdue);
    if (!say) return;
    if (raised.empty()) {
        const bool pinged = !services::healthcheck_url(target.healthcheck, false).empty();
        out::line(pinged ? "  · no alert raised: the health check ping failed"
                         : "  · no alert raised: notify = false and no healthcheck");
        return;
    }
    std::string line = "  · alert raised: ";
    for (std::size_t i = 0; i < raised.size(); ++i) line += (i == 0 ? "" : ", ") + raised[i];
    out::line(line);
}

}  // namespace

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
        if (!cmd.json) {
            out::line(target_header(target));
            for (const std::string& line : status_lines(state)) out::line(line);
        } else {
            rows.push_back(status_json(state));
        }
        if (cmd.alert) alert_overdue(selection->config, target, state, !cmd.json);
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
