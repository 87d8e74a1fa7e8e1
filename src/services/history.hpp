#pragma once
// The JSON-lines run history beside the configuration file.
#include <string>

#include "platform/error.hpp"

namespace quorvel::services {

struct LogEntry {
    std::string time;  // filled in by make_entry
    std::string op;    // "backup" or "prune"
    std::string target;
    bool ok = false;
    std::string detail;
};

// An entry stamped with the current local time ("%Y-%m-%d %H:%M:%S").
LogEntry make_entry(std::string op, std::string target, bool ok, std::string detail);
std::string history_path(const std::string& config_path);
std::string serialize_entry(const LogEntry& entry);
Status append_history(const std::string& config_path, const LogEntry& entry);
// Appends; on failure prints "  warning: could not write history: {error_chain}".
void append_history_or_warn(const std::string& config_path, const LogEntry& entry);

}  // namespace quorvel::services
