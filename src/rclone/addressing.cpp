#include "rclone/addressing.hpp"

namespace quorvel::rclone {
std::string remote_path(const config::Target&) { return {}; }
std::string crypt_base(const config::Target&) { return {}; }
std::string snapshot_root(const config::Target&) { return {}; }
std::string snapshot_path(const config::Target&, const std::string&) { return {}; }
std::string marker_path(const config::Target&, const std::string&) { return {}; }
std::string destination_label(const config::Target&) { return {}; }
platform::EnvAdditions rclone_env(const config::Target&) { return {}; }
std::string obscure_secret(const std::string&) { return {}; }
Status precheck_secrets(const config::Target&) { return {}; }
}  // namespace quorvel::rclone
