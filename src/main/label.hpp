#pragma once
#include <string>

#include "config/model.hpp"

namespace quorvel {

// The short text naming a target's destination in header lines:
// "{user}@{host}" for ssh, "rclone {remote path}" / "ftp {user}@{host}:{dest}".
std::string destination_label(const config::Target& target);
// "== {name} ({label}) =="
std::string target_header(const config::Target& target);

}  // namespace quorvel
