#pragma once
// The secrets of a target that the file gives another way than in clear
// text: read from a file (`password_file`, ...) or printed by a command
// (`password_command`, ...). They are read when a command uses the target,
// once per target, so that a store that cannot answer fails only the targets
// that need it.
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::config {

// The text less one trailing line break ("\n" or "\r\n"): what `echo`,
// editors and secret stores add after the secret itself.
std::string without_trailing_line_break(std::string text);

// The target with each secret that a file or a command gives read into its
// key (password, crypt_password, crypt_salt) and those sources cleared. The
// password is read only where the backend uses it (ssh, ftp). A secret file
// its group or others may read is a warning to the sink
// ("  warning: ... — chmod 600 ..."). The error names the key and the file or
// the command — a file that cannot be read, a command that cannot start or
// fails (with its standard error), an empty secret — and never holds the
// secret. The form without a sink writes the warnings to standard error.
Result<Target> resolve_secrets(const Target& target, const WarningSink& warn);
Result<Target> resolve_secrets(const Target& target);

// The secret keys that some target of the file holds in clear text
// ("password", "crypt_password", "crypt_salt", in that order, each once).
std::vector<std::string> inline_secret_keys(const Config& config);
// When there are such keys and the file's group or others may read it:
// "  warning: config {path} holds {keys} in clear text and can be read by its
// group or others — chmod 600 {path}" (the same form as for a readable
// password_file); otherwise none.
std::optional<std::string> readable_config_warning(const std::string& path, const Config& config);

}  // namespace quorvel::config
