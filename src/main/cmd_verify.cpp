// `verify`: read-only checks that each selected target can work — key,
// sources, the companion ssh client, login and destination for ssh; sources,
// the rclone tool and the destination otherwise.
// Every check gives one line; the command ends with one verdict. With --json
// the lines are one JSON document on stdout instead (see verify_report.hpp).
#include <vector>

#include "config/secrets.hpp"
#include "destination/destination.hpp"
#include "destination/earlier_snapshots.hpp"
#include "destination/verify_checks.hpp"
#include "main/commands.hpp"
#include "main/json_output.hpp"
#include "main/target_loop.hpp"
#include "main/verify_report.hpp"
#include "platform/output.hpp"

namespace quorvel::commands {

Status verify_command(const std::string& config_path, const cli::Verify& cmd) {
    auto selection = load_selection(config_path, cmd.target);
    if (!selection) return fail(std::move(selection.error()));

    const bool human = !cmd.json;
    std::vector<TargetVerdict> verdicts;
    auto failed = count_failures(selection->targets, [&](const config::Target& configured) -> Result<bool> {
        const auto shown = destination::open(configured);
        if (human) out::line(destination::target_header(*shown));
        destination::Checks checks(human);
        auto target = config::resolve_secrets(configured);
        bool passed = false;
        if (!target) {
            passed = checks.report("secrets", {false, target.error().chain()});
        } else {
            const auto opened = destination::open(*target);
            // The snapshots are asked for only where the destination answers.
            passed = opened->verify(checks) && destination::check_earlier_snapshots(checks, config_path, *opened);
        }
        if (human) out::line("");
        verdicts.push_back({configured.name, shown->label(), checks.take(), passed});
        return !passed;
    });
    if (!failed) return fail(std::move(failed.error()));

    if (cmd.json) print_json(verify_json(verdicts));
    if (*failed > 0) return fail("some checks failed");
    if (human) out::line("All checks passed ✓");
    return {};
}

}  // namespace quorvel::commands
