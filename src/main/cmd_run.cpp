/*
 * Dispatches `run`: quiet output is set first, then ad-hoc flags go to run_adhoc and everything
 * else to run_configured, with --due refused alongside ad-hoc flags.
 */
#include "main/commands.hpp"
#include "main/run_paths.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"

namespace quorvel::commands {

Status run_backups(const std::string& config_path, const cli::Run& run) {
    out::set_quiet(run.quiet);
    if (is_adhoc_run(run)) {
        if (run.due) return fail("--due picks from the configured targets; it can't be combined with the ad-hoc flags");
        return run_adhoc(run);
    }
    return run_configured(config_path, run);
}

}  // namespace quorvel::commands
