#pragma once
// The command bodies. Each takes the configuration path and its record.
#include <string>

#include "main/cli.hpp"
#include "platform/error.hpp"

namespace quorvel::commands {

Status init_command(const std::string& config_path, const cli::Init& init);
Status verify_command(const std::string& config_path, const cli::Verify& cmd);
Status run_backups(const std::string& config_path, const cli::Run& run);
Status list_command(const std::string& config_path, const cli::List& cmd);
Status check_command(const std::string& config_path, const cli::Check& cmd);
Status prune_command(const std::string& config_path, const cli::Prune& cmd);
Status schedule_command(const std::string& config_path, const cli::Schedule& cmd);
Status status_command(const std::string& config_path, const cli::TargetStatus& cmd);
Status ls_command(const std::string& config_path, const cli::Ls& cmd);
Status restore_command(const std::string& config_path, const cli::Restore& cmd);

// The only place that dispatches on the command variant.
Status run_command(const cli::Cli& cli);

}  // namespace quorvel::commands
