#pragma once
// How an rclone or ftp target is addressed, and the environment of its rclone
// children (FTP and crypt remotes defined on the fly, secrets obscured).
#include <string>
#include <string_view>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "platform/process.hpp"

namespace quorvel::rclone {

// Name of the crypt remote defined through RCLONE_CONFIG_QCRYPT_* variables.
inline constexpr std::string_view k_crypt_remote = "qcrypt";

std::string remote_path(const config::Target& target);
std::string crypt_base(const config::Target& target);
std::string snapshot_root(const config::Target& target);
std::string snapshot_path(const config::Target& target, const std::string& snapshot);
std::string marker_path(const config::Target& target, const std::string& snapshot);
std::string destination_label(const config::Target& target);
platform::EnvAdditions rclone_env(const config::Target& target);
std::string obscure_secret(const std::string& secret);
Status precheck_secrets(const config::Target& target);

// The remote whose features (server-side copy, hashes) decide how the target's
// snapshots are written and checked: "qcrypt:" when encrypted, else ":ftp:",
// "{host}:" or the local snapshot folder tree.
std::string feature_remote(const config::Target& target);
// The same for the storage under the crypt remote (ignores encryption).
std::string storage_feature_remote(const config::Target& target);

}  // namespace quorvel::rclone
