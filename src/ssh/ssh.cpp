#include "ssh/ssh.hpp"

namespace quorvel::ssh {
std::vector<std::string> ssh_base_options(const config::Target&) { return {}; }
platform::Command ssh_command(const config::Target&, const std::string&) { return {}; }
platform::Command ssh_finalize_command(const config::Target&, const std::string&) { return {}; }
std::string rsync_remote_shell(const config::Target&) { return {}; }
platform::EnvAdditions ssh_secret_env(const config::Target&) { return {}; }
}  // namespace quorvel::ssh
