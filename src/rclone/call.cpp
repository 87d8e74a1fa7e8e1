#include "rclone/call.hpp"

#include <algorithm>
#include <utility>

#include "platform/child_errors.hpp"
#include "platform/environment.hpp"
#include "rclone/parse.hpp"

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

Error failure(std::string message, const platform::Completed& done) {
    // The child's output is read by rclone's own rules: its notices (a missing
    // configuration file) are no reason.
    const platform::Completed reason_only{done.status, {}, failure_reason(done.err)};
    return platform::child_failure(std::move(message), reason_only);
}

Error rclone_failed(const platform::Completed& done) {
    return failure("rclone failed (exit " + exit_text(done.status) + ")", done);
}

}  // namespace quorvel::rclone
