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
// An ftp target (one reached through a remote defined on the fly) whose
// `dest` starts with "/": the server reads it from its root. Any other `dest`
// of such a target is read from the login folder.
bool ftp_dest_is_absolute(const config::Target& target);
// `dest` of an ftp target as the server reads it: "/backups" for "/backups/",
// "backups" for "backups/" (below the login folder).
std::string ftp_dest_path(const config::Target& target);
// The target with its `dest` read from the login folder (leading slashes
// dropped), where versions before this one kept an absolute FTP `dest`.
config::Target login_relative(const config::Target& target);
std::string crypt_base(const config::Target& target);
std::string snapshot_root(const config::Target& target);
std::string snapshot_path(const config::Target& target, const std::string& snapshot);
std::string marker_path(const config::Target& target, const std::string& snapshot);
std::string destination_label(const config::Target& target);
platform::EnvAdditions rclone_env(const config::Target& target);
// The entries of an ftp target's FTP over TLS, in rclone_env after the other
// FTP entries: nothing for other targets and with ftp_tls = "off"; else the
// mode (both of rclone's switches, so that one set in the environment cannot
// clash), certificate verification on whatever the environment says, and
// SSL_CERT_FILE = ftp_tls_ca (home-expanded) when given: rclone then trusts
// the certificates of that file on top of the system's.
platform::EnvAdditions ftp_tls_env(const config::Target& target);
// rclone's switch that keeps FTP over TLS at TLS 1.2, set to "true" for TLS
// targets unless the program's environment sets it (see rclone_env).
inline constexpr std::string_view k_ftp_tls13_switch = "RCLONE_FTP_DISABLE_TLS13";
std::string obscure_secret(const std::string& secret);
Status precheck_secrets(const config::Target& target);

// The remote whose features (server-side copy, hashes) decide how the target's
// snapshots are written and checked: "qcrypt:" when encrypted, else ":ftp:",
// "{host}:" or the local snapshot folder tree.
std::string feature_remote(const config::Target& target);
// The same for the storage under the crypt remote (ignores encryption).
std::string storage_feature_remote(const config::Target& target);

}  // namespace quorvel::rclone
