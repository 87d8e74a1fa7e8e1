#pragma once
#include <string>

#include "config/model.hpp"

namespace quorvel {

// "== {name} ({label}) ==", the label of the target's destination (see
// destination::target_header).
std::string target_header(const config::Target& target);

}  // namespace quorvel
