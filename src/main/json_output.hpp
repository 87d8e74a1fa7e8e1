#pragma once
// The one JSON document a --json command writes on stdout.
#include <nlohmann/json.hpp>

namespace quorvel {

// Indented by two spaces, non-ASCII as it is, invalid UTF-8 replaced by U+FFFD.
void print_json(const nlohmann::ordered_json& doc);

}  // namespace quorvel
