#pragma once
#include <string>

#include "config/model.hpp"
#include "destination/destination.hpp"

namespace quorvel {

// "== {name} ({label}) ==", the label of the target's destination.
std::string target_header(const destination::Destination& destination);
std::string target_header(const config::Target& target);

}  // namespace quorvel
