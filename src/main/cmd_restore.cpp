// `restore`: copies paths of one snapshot of a target (the most recent by
// default, all of it when no path is given) into a local folder, under the
// target's lock so that no prune deletes the snapshot meanwhile. Existing
// files are kept unless --overwrite; the counts end the output and go into a
// "restore" history line.
#include "config/config.hpp"
#include "config/secrets.hpp"
#include "destination/destination.hpp"
#include "main/commands.hpp"
#include "main/given_path.hpp"
#include "main/label.hpp"
#include "main/select.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "services/history.hpp"
#include "services/history_read.hpp"
#include "services/lock.hpp"
#include "snapshots/content.hpp"

namespace quorvel::commands {

namespace {

std::string counts_text(const snapshots::RestoreCounts& counts) {
    return std::to_string(counts.restored) + " file(s), " + std::to_string(counts.skipped) +
           " skipped (already there), " + std::to_string(counts.failed) + " failed";
}

Result<snapshots::RestoreRequest> make_request(const config::Target& target, const cli::Restore& cmd) {
    snapshots::RestoreRequest request;
    // Opened only for where the sources land: nothing is contacted.
    const auto destination = destination::open(target);
    for (const auto& given : cmd.paths) {
        auto path = snapshot_path_of(*destination, given);
        if (!path) return fail(std::move(path.error()));
        request.paths.push_back(std::move(*path));
    }
    auto to = platform::absolute_path(cmd.to);
    if (!to) return fail(std::move(to.error()).wrap("could not resolve " + cmd.to));
    request.to = std::move(*to);
    request.overwrite = cmd.overwrite;
    request.dry_run = cmd.dry_run;
    request.progress = cmd.progress;
    return request;
}

// Under the lock: the snapshot, then the backend's restore. The history
// detail on success.
Result<std::string> restore_locked(const std::string& config_path, const config::Target& target,
                                   const cli::Restore& cmd, snapshots::RestoreRequest request) {
    auto lock = services::lock_target(target);
    if (!lock) return fail(std::move(lock.error()));
    const auto destination = destination::open(target);
    auto listing = destination->list_snapshots();
    if (!listing) return fail(std::move(listing.error()));
    if (snapshots::wants_most_recent(cmd.snapshot))
        listing->recorded = services::recorded_snapshot(config_path, target.name);
    auto snapshot = snapshots::pick_snapshot(*listing, cmd.snapshot, target.name);
    if (!snapshot) return fail(std::move(snapshot.error()));
    request.snapshot = *snapshot;

    out::line("  restoring snapshot " + request.snapshot + " into " + request.to);
    auto counts = destination->restore(request);
    if (!counts) return fail(std::move(counts.error()));
    const std::string detail =
        "snapshot " + request.snapshot + " into " + request.to + ": restored " + counts_text(*counts);
    if (request.dry_run) {
        out::line("  would restore " + std::to_string(counts->restored) + " file(s), " +
                  std::to_string(counts->skipped) + " skipped (already there)");
        out::line("(dry run: nothing restored)");
        return detail;
    }
    out::line("  restored " + counts_text(*counts));
    if (counts->failed > 0) return fail(std::to_string(counts->failed) + " file(s) could not be restored", detail);
    return detail;
}

}  // namespace

Status restore_command(const std::string& config_path, const cli::Restore& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    const config::Target* configured = find_target(*config, cmd.target);
    if (!configured) return fail(no_target_error(*config, cmd.target));
    auto request = make_request(*configured, cmd);
    if (!request) return fail(std::move(request.error()));

    out::line(target_header(*configured));
    const services::Started started = std::chrono::steady_clock::now();
    auto target = config::resolve_secrets(*configured);
    auto restored = target ? restore_locked(config_path, *target, cmd, std::move(*request))
                           : Result<std::string>(fail(std::move(target.error())));
    if (!cmd.dry_run) {
        const std::string detail = restored ? *restored : restored.error().chain();
        services::append_history_or_warn(
            config_path, services::make_entry("restore", configured->name, restored.has_value(), detail, started));
    }
    if (!restored) return fail(std::move(restored.error()));
    return {};
}

}  // namespace quorvel::commands
