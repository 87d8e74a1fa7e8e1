#pragma once
// The two roads of `run`: an ad-hoc target from flags, or the configured
// targets one after the other.
#include <string>

#include "config/model.hpp"
#include "main/cli.hpp"
#include "platform/error.hpp"

namespace quorvel {

Status run_adhoc(const cli::Run& run);
Status run_configured(const std::string& config_path, const cli::Run& cmd);

// The backend's backup of one target (rsync for ssh, rclone for rclone/ftp);
// gives the new snapshot's name. progress: the transfer shows live progress.
Result<std::string> backup_target(const config::Target& target, bool dry_run, bool progress);

}  // namespace quorvel
