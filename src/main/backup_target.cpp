#include "main/run_paths.hpp"
#include "rclone/rclone.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/sources.hpp"

namespace quorvel {

Result<std::string> backup_target(const config::Target& target, bool dry_run, bool progress) {
    // The same check for every backend, before anything is started: a missing
    // or empty source ends the target with nothing created on the
    // destination, and the caller then prunes nothing.
    if (auto sources = snapshots::check_sources(target); !sources) return fail(std::move(sources.error()));
    if (target.backend == config::Backend::Ssh) return rsync::rsync_backup(target, dry_run, progress);
    return rclone::backup_rclone(target, dry_run, progress);
}

}  // namespace quorvel
