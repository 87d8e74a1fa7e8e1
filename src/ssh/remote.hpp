#pragma once
// Remote shell command texts for an ssh target, and snapshot finalisation.
#include <string>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::ssh {

std::string shell_quote(const std::string& text);
std::string snapshot_base(const config::Target& target);
std::string destination_check_command(const config::Target& target);
std::string listing_command(const config::Target& target);
std::string cleanup_command(const config::Target& target);
std::string delete_command(const config::Target& target, const std::vector<std::string>& snapshots);
std::string finalize_command(const config::Target& target, const std::string& timestamp);
Status finalize_snapshot(const config::Target& target, const std::string& timestamp);

}  // namespace quorvel::ssh
