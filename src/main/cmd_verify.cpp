// `verify`: read-only checks that each selected target can work — key,
// sources, the companion ssh client, login and destination for ssh; sources,
// the rclone tool and the destination otherwise.
// Every check prints one line; the command ends with one verdict.
#include "config/config.hpp"
#include "destination/destination.hpp"
#include "main/commands.hpp"
#include "main/label.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"

namespace quorvel::commands {

Status verify_command(const std::string& config_path, const cli::Verify& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    auto targets = select_targets(*config, cmd.target);
    if (!targets) return fail(std::move(targets.error()));

    bool all_passed = true;
    for (const config::Target& target : *targets) {
        const auto destination = destination::open(target);
        out::line(target_header(*destination));
        const bool passed = destination->verify();
        out::line("");
        all_passed = passed && all_passed;
    }

    if (!all_passed) return fail("some checks failed");
    out::line("All checks passed ✓");
    return {};
}

}  // namespace quorvel::commands
