/*
 * Picks the folder for systemd unit files and builds systemctl argument lists for user or system
 * scope. with_scope puts "--user" at the front for user scope, so those lists begin with it and
 * system lists begin with the verb.
 */
#include "schedule/systemctl.hpp"

namespace quorvel::schedule {

namespace {

std::vector<std::string> with_scope(UnitScope scope, std::vector<std::string> args) {
    if (!scope.system) args.insert(args.begin(), "--user");
    return args;
}

}  // namespace

std::optional<std::string> unit_folder(UnitScope scope, const std::optional<std::string>& override_dir,
                                       const std::optional<std::string>& xdg_config_home,
                                       const std::optional<std::string>& home) {
    // A set, non-empty override wins over both scopes.
    if (override_dir && !override_dir->empty()) return *override_dir;
    if (scope.system) return "/etc/systemd/system";
    // A relative or empty XDG_CONFIG_HOME is ignored and the home folder is used instead.
    if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/') {
        return *xdg_config_home + "/systemd/user";
    }
    if (home && !home->empty()) return *home + "/.config/systemd/user";
    // Reached for user scope only, when no usable folder is known.
    return std::nullopt;
}

std::vector<std::string> daemon_reload_args(UnitScope scope) {
    return with_scope(scope, {"daemon-reload"});
}

std::vector<std::string> enable_args(UnitScope scope, const std::vector<std::string>& timers) {
    std::vector<std::string> args = {"enable", "--now"};
    args.insert(args.end(), timers.begin(), timers.end());
    // Example: user scope with timers ["a.timer"] gives ["--user", "enable", "--now", "a.timer"].
    return with_scope(scope, std::move(args));
}

std::vector<std::string> disable_args(UnitScope scope, const std::vector<std::string>& timers) {
    std::vector<std::string> args = {"disable", "--now"};
    args.insert(args.end(), timers.begin(), timers.end());
    return with_scope(scope, std::move(args));
}

}  // namespace quorvel::schedule
