#pragma once
// Public face of the configuration folder: records, parsing, loading and
// validation.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "config/unknown_keys.hpp"
#include "platform/error.hpp"

namespace quorvel::config {

// Maps TOML text onto the records. The error carries the reader's message
// (e.g. "missing field `host`") and the position of the fault.
Result<Config> parse_config(std::string_view toml_text);

// The records and the keys of the file that no record field reads, in file
// order.
struct ParsedConfig {
    Config config;
    std::vector<UnknownKey> unknown_keys;
};
Result<ParsedConfig> parse_config_noting_unknown_keys(std::string_view toml_text);

// Checks the rules the TOML schema cannot express; the error is one message.
Status validate_config(const Config& config);

// Receives each warning line of loading (without a line break).
using WarningSink = std::function<void(const std::string&)>;

// Reads, parses and validates the file at path. Each key of the file that is
// not read is a warning to the sink (given also when the validation then
// fails, since a misspelt key is often its reason), and so is a file that
// holds a secret in clear text and that its group or others may read;
// warnings never make the load fail. The form without a sink writes them to standard error.
Result<Config> load_config(const std::string& path, const WarningSink& warn);
Result<Config> load_config(const std::string& path);

}  // namespace quorvel::config
