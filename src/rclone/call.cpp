#include "rclone/call.hpp"

#include <algorithm>

#include "platform/environment.hpp"

namespace quorvel::rclone {

platform::EnvAdditions with_time_limits(platform::EnvAdditions env) {
    for (const auto& [name, value] : k_time_limits) {
        const bool given = std::any_of(env.begin(), env.end(), [&](const auto& entry) { return entry.first == name; });
        if (!given && !platform::get_env(name.data())) env.emplace_back(name, value);
    }
    return env;
}

Result<platform::Completed> run_rclone(const std::vector<std::string>& args, const platform::EnvAdditions& env,
                                       const platform::Streams& streams, bool background) {
    // Every rclone child but the comparison runs without a console window of
    // its own (the version probe does not come through here).
    const bool no_window = args.empty() || (args.front() != "check" && args.front() != "cryptcheck");
    return platform::run(
        platform::Command{"rclone", args, with_time_limits(env), no_window, k_owner_only_umask, background}, streams);
}

std::string exit_text(const platform::ExitStatus& status) {
    return std::to_string(status.display_code());
}

}  // namespace quorvel::rclone
