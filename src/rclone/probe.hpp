#pragma once
// Asking rclone what a remote supports.
#include <optional>
#include <string>

#include "platform/process.hpp"
#include "rclone/parse.hpp"

namespace quorvel::rclone {

// `rclone backend features {remote}`; nothing when rclone cannot be started,
// fails, or prints no JSON.
std::optional<Features> probe_features(const std::string& remote, const platform::EnvAdditions& env);

}  // namespace quorvel::rclone
