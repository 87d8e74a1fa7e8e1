#pragma once
// The parsed command line. Option values are stored exactly as typed.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/backends.hpp"

namespace quorvel::cli {

struct AdHoc {
    std::optional<std::string> host;
    std::string backend{config::file_name(config::k_default_backend)};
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
    bool user = false;  // write the user's file (see config_path.hpp), not ./quorvel.toml
};
struct Verify {
    std::optional<std::string> target;
    bool json = false;  // one JSON document on stdout instead of the check lines
};
struct Run {
    std::optional<std::string> target;
    bool dry_run = false;
    AdHoc adhoc;
    bool due = false;       // only the targets whose schedule fired since their last good backup
    bool quiet = false;     // silent on success; a failed target's whole output on stderr
    bool progress = false;  // rsync's / rclone's live progress of the transfers
    bool fresh = false;     // back up even where the destination shows none of the snapshots made before
};
struct List {
    std::string target;
    bool json = false;
};
struct Check {
    std::optional<std::string> target;
    std::optional<std::string> snapshot;
};
struct Prune {
    std::optional<std::string> target;
    bool dry_run = false;
    bool quiet = false;
};
// `schedule show|install|remove`: systemd units (or crontab lines) for the
// configured schedules.
struct Schedule {
    std::string action;  // "show", "install" or "remove"
    bool system = false;
    bool cron = false;
    bool overdue_alert = false;  // also the daily `status --alert` check
};
// `status`: last backup, last failure and overdue state per target.
struct TargetStatus {
    std::optional<std::string> target;
    bool json = false;
    bool alert = false;  // notify and ping /fail for each overdue target
};

// `ls`: the entries of one snapshot (the newest by default) below a path.
struct Ls {
    std::string target;
    std::optional<std::string> snapshot;
    std::string path;  // as typed; "" for the snapshot's root
    bool recursive = false;
    bool json = false;
};

// `restore`: paths of a snapshot (all of it when none) into a local folder.
struct Restore {
    std::string target;
    std::optional<std::string> snapshot;
    std::string to;
    std::vector<std::string> paths;
    bool overwrite = false;
    bool dry_run = false;
    bool progress = false;  // rsync's / rclone's live progress of the transfers
};

using Command = std::variant<Init, Verify, Run, List, Check, Prune, Schedule, TargetStatus, Ls, Restore>;

struct Cli {
    std::string config = "quorvel.toml";
    bool config_given = false;  // -c/--config was on the command line
    Command command;
};

// Parses the process arguments. For help, version and usage errors it writes
// its output and ends the process (0 for help/version, 2 for usage errors).
Cli parse_command_line(int argc, char** argv);

}  // namespace quorvel::cli
