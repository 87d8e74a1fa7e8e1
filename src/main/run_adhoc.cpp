// `run` with the ad-hoc flags: one target described on the command line, no
// configuration file. Header, lock, backup, release; no VPN, no pruning and
// no reporting. Every error ends the command.
#include "destination/destination.hpp"
#include "main/run_paths.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"
#include "services/lock.hpp"
#include "snapshots/unreadable.hpp"

namespace quorvel {

Status run_adhoc(const cli::Run& run) {
    auto config = adhoc_config(run);
    if (!config) return fail(std::move(config).error());
    const config::Target& target = config->target.front();

    const auto destination = destination::open(target);
    out::line(destination::target_header(*destination));
    auto lock = services::lock_target(target);
    if (!lock) return fail(std::move(lock).error());

    auto made = destination->backup(run.dry_run, run.progress);
    lock->release();
    if (!made) return fail(std::move(made).error());
    if (made->partial())
        return fail(Error("snapshot " + made->snapshot +
                          " backed up in part: " + snapshots::unreadable_summary(made->unreadable))
                        .with_exit_status(k_exit_partial));
    return {};
}

}  // namespace quorvel
