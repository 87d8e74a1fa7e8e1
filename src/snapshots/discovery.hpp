#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::snapshots {

// Complete snapshots of a target, newest first.
Result<std::vector<std::string>> list_snapshots(const config::Target& target);

// Candidate names from the remote listing's output: one per line, each
// trimmed of white space (empty lines included; they are filtered later).
std::vector<std::string> listing_candidates(std::string_view listing_output);
// Keeps the snapshot names among the candidates, newest (byte-wise greatest)
// first.
std::vector<std::string> order_snapshots(std::vector<std::string> candidates);

}  // namespace quorvel::snapshots
