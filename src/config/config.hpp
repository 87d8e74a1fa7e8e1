#pragma once
// Public face of the configuration folder: records, parsing, loading and
// validation.
#include <string>
#include <string_view>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::config {

// Maps TOML text onto the records. The error carries the reader's message
// (e.g. "missing field `host`") and the position of the fault.
Result<Config> parse_config(std::string_view toml_text);

// Checks the rules the TOML schema cannot express; the error is one message.
Status validate_config(const Config& config);

// Reads, parses and validates the file at path.
Result<Config> load_config(const std::string& path);

}  // namespace quorvel::config
