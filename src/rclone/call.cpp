#include "rclone/call.hpp"

namespace quorvel::rclone {

Result<platform::Completed> run_rclone(const std::vector<std::string>& args, const platform::EnvAdditions& env,
                                       const platform::Streams& streams) {
    return platform::run(platform::Command{"rclone", args, env}, streams);
}

std::string exit_text(const platform::ExitStatus& status) {
    return std::to_string(status.display_code());
}

}  // namespace quorvel::rclone
