#pragma once
// The two roads of `run`: an ad-hoc target from flags, or the configured
// targets one after the other.
#include <string>

#include "main/cli.hpp"
#include "platform/error.hpp"

namespace quorvel {

Status run_adhoc(const cli::Run& run);
Status run_configured(const std::string& config_path, const cli::Run& cmd);

}  // namespace quorvel
