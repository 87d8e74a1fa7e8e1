#pragma once
// Where the units go and the systemctl calls that load, enable and disable
// them: pure builders, run elsewhere.
#include <optional>
#include <string>
#include <vector>

namespace quorvel::schedule {

struct UnitScope {
    bool system = false;  // system units (root) instead of the user's
};

// The unit folder: `override_dir` when set and not empty (QUORVEL_SYSTEMD_DIR,
// for tests and packaging); /etc/systemd/system for system units; otherwise
// $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user when that is unset,
// empty or not absolute. Nothing when no home folder is known.
std::optional<std::string> unit_folder(UnitScope scope, const std::optional<std::string>& override_dir,
                                       const std::optional<std::string>& xdg_config_home,
                                       const std::optional<std::string>& home);

// Arguments of systemctl (without the program name).
std::vector<std::string> daemon_reload_args(UnitScope scope);
std::vector<std::string> enable_args(UnitScope scope, const std::vector<std::string>& timers);
std::vector<std::string> disable_args(UnitScope scope, const std::vector<std::string>& timers);

}  // namespace quorvel::schedule
