#include "main/run_paths.hpp"
#include "rclone/rclone.hpp"
#include "rsync/rsync.hpp"

namespace quorvel {

Result<std::string> backup_target(const config::Target& target, bool dry_run) {
    if (target.backend == config::Backend::Ssh) return rsync::rsync_backup(target, dry_run);
    return rclone::backup_rclone(target, dry_run);
}

}  // namespace quorvel
