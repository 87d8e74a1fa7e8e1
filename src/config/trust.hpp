#pragma once
// Which configuration files are trusted. A file found by the search path (the
// current folder, the user's folder, /etc/quorvel) is used only when it is
// the caller's own or root's and nobody else can change it: the current
// folder may be one that others can write, such as /tmp. A file named with -c
// is the caller's choice and is read whoever owns it, but a command from a
// file of another user is never run as the caller.
#include <optional>
#include <string>

#include "config/model.hpp"
#include "platform/file_owner.hpp"

namespace quorvel::config {

enum class ConfigOrigin { Named, Found };

// Why a file found by the search path is not used; nothing when it may be.
std::optional<std::string> found_config_refusal(const std::string& path, const platform::FileOwner& owner);

// Why a configuration may not be used because of a *_command key in a file
// of another user (neither the caller nor root); nothing when it may.
std::optional<std::string> command_key_refusal(const std::string& path, const platform::FileOwner& owner,
                                               const Config& config);

// For as long as it lives, the path given with -c counts as named by the
// caller when load_config reads it; every other path counts as found by the
// search path. One command names at most one file.
class NamedConfig {
public:
    explicit NamedConfig(std::string path);
    NamedConfig(const NamedConfig&) = delete;
    NamedConfig& operator=(const NamedConfig&) = delete;
    ~NamedConfig();
};

// How load_config came to the path.
ConfigOrigin origin_of(const std::string& path);

}  // namespace quorvel::config
