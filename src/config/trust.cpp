/*
 * Decides whether a configuration file may be used, judged by its owner and permissions, and
 * whether its secret commands may run. A process-wide slot holds the path given with -c:
 * NamedConfig fills it while it lives, and origin_of compares a path with it to tell a named file
 * from one found by the search. found_config_refusal checks ownership and write access;
 * command_key_refusal looks for *_command keys in a file owned by someone other than the caller or
 * root.
 */
#include "config/trust.hpp"

#include <fmt/format.h>

#include <utility>

namespace quorvel::config {

namespace {

// The path named with -c by the running command, if any.
std::optional<std::string>& named_path() {
    // A function-local static, so the slot exists on first use; it is shared by the whole process.
    static std::optional<std::string> path;
    return path;
}

// The mode is printed as four octal digits, so mode 0664 reads "mode 0664".
std::string owner_text(const platform::FileOwner& owner) {
    return fmt::format("owned by {} (uid {}), mode {:04o}", owner.name, owner.uid, owner.mode);
}

}  // namespace

std::optional<std::string> found_config_refusal(const std::string& path, const platform::FileOwner& owner) {
    // Ownership is checked before permissions, so a foreign file that others can also write is
    // reported only as not yours.
    if (!owner.is_caller && !owner.is_root) {
        return fmt::format("refusing config {}: {} — not yours; use -c {} to read it on purpose", path,
                           owner_text(owner), path);
    }
    if (owner.writable_by_others) {
        return fmt::format(
            "refusing config {}: {} — its group or others can change it; chmod go-w {}, or use -c {} to read it "
            "on purpose",
            path, owner_text(owner), path, path);
    }
    return std::nullopt;
}

std::optional<std::string> command_key_refusal(const std::string& path, const platform::FileOwner& owner,
                                               const Config& config) {
    if (owner.is_caller || owner.is_root) return std::nullopt;
    for (const Target& target : config.target) {
        const std::pair<const char*, const SecretSource*> sources[] = {
            {"password_command", &target.password_source},
            {"crypt_password_command", &target.crypt_password_source},
            {"crypt_salt_command", &target.crypt_salt_source},
        };
        // Returns at the first command found, checked in the order password, crypt_password,
        // crypt_salt, so one key of the first such target is named.
        for (const auto& [key, source] : sources) {
            if (!source->command) continue;
            return fmt::format(
                "refusing {} of target '{}' in {}: the file is owned by {} (uid {}), and a command from another "
                "user's file would run as you; put the secret in a file of your own or use your own copy of the "
                "configuration",
                key, target.name, path, owner.name, owner.uid);
        }
    }
    return std::nullopt;
}

// A second live NamedConfig would overwrite the path, and either destructor clears it for both.
NamedConfig::NamedConfig(std::string path) {
    named_path() = std::move(path);
}

NamedConfig::~NamedConfig() {
    named_path().reset();
}

ConfigOrigin origin_of(const std::string& path) {
    // An empty slot never equals a path, so without a NamedConfig every path is Found; the match
    // is exact text, so another spelling of the same file also counts as Found.
    return named_path() == path ? ConfigOrigin::Named : ConfigOrigin::Found;
}

}  // namespace quorvel::config
