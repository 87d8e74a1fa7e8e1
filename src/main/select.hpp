#pragma once
// Which targets a command acts on: all, one named, or an ad-hoc target built
// from the flags of `run`.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "main/cli.hpp"
#include "platform/error.hpp"

namespace quorvel {

using TargetRef = std::reference_wrapper<const config::Target>;

const config::Target* find_target(const config::Config& config, const std::string& name);
// "no target named '{name}'", then the closest name as a "did you mean" and
// the names the configuration has, when it has any.
Error no_target_error(const config::Config& config, const std::string& name);
Result<std::vector<TargetRef>> select_targets(const config::Config& config, const std::optional<std::string>& name);
bool is_adhoc_run(const cli::Run& run);
// Builds and validates the one-target configuration of an ad-hoc run.
Result<config::Config> adhoc_config(const cli::Run& run);

}  // namespace quorvel
