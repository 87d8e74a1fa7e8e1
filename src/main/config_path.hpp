#pragma once
// Which configuration file a command reads. -c is used as typed. Without it,
// ./quorvel.toml when it exists, else the user's file
// ($XDG_CONFIG_HOME/quorvel/quorvel.toml, ~/.config/quorvel/ when that is
// unset), else the machine's /etc/quorvel/quorvel.toml.
#include <optional>
#include <string>
#include <vector>

#include "main/cli.hpp"
#include "platform/error.hpp"

namespace quorvel {

// The places looked at without -c, in order; the user's file is left out when
// no home folder is known.
std::vector<std::string> config_places(const std::optional<std::string>& xdg_config_home,
                                       const std::optional<std::string>& home);
// The path to read: -c as typed, else the first existing place. When none
// exists the error names every place looked at.
Result<std::string> resolve_config_path(const cli::Cli& cli);

}  // namespace quorvel
