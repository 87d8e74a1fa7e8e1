#pragma once
// NetworkManager connections brought up around a backup, through nmcli.
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace quorvel::services {

// Argument vectors after "nmcli"; the name is passed exactly as configured.
std::vector<std::string> vpn_status_args(const std::string& name);
std::vector<std::string> vpn_up_args(const std::string& name);
std::vector<std::string> vpn_down_args(const std::string& name);

// True when nmcli's GENERAL.STATE output, decoded and trimmed, is "activated"
// in any ASCII case.
bool is_activated_state(std::string_view nmcli_output);

// False also when nmcli cannot be started or fails.
bool vpn_is_active(const std::string& name);
Status vpn_up(const std::string& name);
// Every outcome is ignored.
void vpn_down(const std::string& name);

}  // namespace quorvel::services
