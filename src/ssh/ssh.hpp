#pragma once
// How a target becomes an ssh argument vector and environment.
#include <string>
#include <vector>

#include "config/model.hpp"
#include "platform/process.hpp"

namespace quorvel::ssh {

// With target.ssh_control_path set, the base options end with the options of
// a shared connection on that socket (ControlMaster=auto, ControlPath,
// ControlPersist=60), so they reach every ssh the target starts.
std::vector<std::string> ssh_base_options(const config::Target& target);
// Asks the master of the target's shared connection to end:
// ssh -o ControlPath={path} -O exit {user}@{host}.
platform::Command ssh_control_exit_command(const config::Target& target);
// Every form below adds the session bounds after the base options (and after
// BatchMode=yes): ConnectTimeout=8, ServerAliveInterval=15,
// ServerAliveCountMax=4.
// Program "ssh", command-form arguments, ssh_secret_env additions.
platform::Command ssh_command(const config::Target& target, const std::string& remote_command);
platform::Command ssh_finalize_command(const config::Target& target, const std::string& remote_command);
// The text after rsync's -e.
std::string rsync_remote_shell(const config::Target& target);
platform::EnvAdditions ssh_secret_env(const config::Target& target);

}  // namespace quorvel::ssh
