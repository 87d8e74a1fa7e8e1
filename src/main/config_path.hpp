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
// The user's file: $XDG_CONFIG_HOME/quorvel/quorvel.toml (an absolute
// XDG_CONFIG_HOME only), else ~/.config/quorvel/quorvel.toml; none without a
// home folder.
std::optional<std::string> user_config_place(const std::optional<std::string>& xdg_config_home,
                                             const std::optional<std::string>& home);
// The line `init` adds when the file it wrote at `written` is one that the
// search above finds only from the folder it lies in (./quorvel.toml of
// another folder than the user's); none otherwise. `current` is the current
// folder, absolute.
std::optional<std::string> found_only_here_note(const std::string& written,
                                                const std::optional<std::string>& user_place,
                                                const std::optional<std::string>& home, const std::string& current);
// The path to read: -c as typed, else the first existing place. When none
// exists the error names every place looked at.
Result<std::string> resolve_config_path(const cli::Cli& cli);

}  // namespace quorvel
