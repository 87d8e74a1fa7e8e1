#pragma once
// Asking rclone what a remote supports.
#include <optional>
#include <string>

#include "config/model.hpp"
#include "platform/process.hpp"
#include "rclone/parse.hpp"

namespace quorvel::rclone {

// `rclone backend features {remote}`; nothing when rclone cannot be started,
// fails, or prints no JSON.
std::optional<Features> probe_features(const std::string& remote, const platform::EnvAdditions& env);
// The features of the target's destination: known without asking for a local
// folder (encrypted or not), probed for every other destination.
std::optional<Features> destination_features(const config::Target& target);

}  // namespace quorvel::rclone
