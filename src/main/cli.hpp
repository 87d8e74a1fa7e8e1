#pragma once
// The parsed command line. Option values are stored exactly as typed.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvel::cli {

struct AdHoc {
    std::optional<std::string> host;
    std::string backend = "ssh";
    std::uint16_t port = 22;
    std::optional<std::string> user;
    std::optional<std::string> key;
    std::optional<std::string> password;
    std::optional<std::string> dest;
    std::vector<std::string> sources;
    std::optional<std::string> name;
    std::vector<std::string> excludes;
    std::optional<std::string> bwlimit;
    bool strict_host_key = false;
    std::optional<std::string> crypt_password;
    std::optional<std::string> crypt_salt;
};

struct Init {
    bool force = false;
};
struct Verify {
    std::optional<std::string> target;
};
struct Run {
    std::optional<std::string> target;
    bool dry_run = false;
    AdHoc adhoc;
};
struct List {
    std::string target;
};
struct Check {
    std::optional<std::string> target;
    std::optional<std::string> snapshot;
};
struct Prune {
    std::optional<std::string> target;
    bool dry_run = false;
};

using Command = std::variant<Init, Verify, Run, List, Check, Prune>;

struct Cli {
    std::string config = "quorvel.toml";
    Command command;
};

// Parses the process arguments. For help, version and usage errors it writes
// its output and ends the process (0 for help/version, 2 for usage errors).
Cli parse_command_line(int argc, char** argv);

}  // namespace quorvel::cli
