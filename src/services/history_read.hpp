#pragma once
// Reading the run history back: per target, its last successful backup and
// its last failure. Lines that are not history entries are skipped.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "services/history.hpp"

namespace quorvel::services {

struct TargetHistory {
    std::optional<LogEntry> last_success;  // newest "backup" entry with ok true
    std::optional<LogEntry> last_failure;  // newest entry (backup or prune) with ok false
    std::size_t backups = 0;               // "backup" entries with ok true: the snapshots made
};

// One history line as an entry; nothing when the line is not a JSON object
// with the five fields of their types.
std::optional<LogEntry> parse_entry(std::string_view line);
// The summary of every target named in the text, by target name. Later lines
// win: the file is in the order the entries were written.
std::map<std::string, TargetHistory> summarize_history(std::string_view contents);
// The snapshot named in a successful backup's detail ("snapshot {name}"),
// nothing for any other detail.
std::optional<std::string> snapshot_of(const std::string& detail);
// Reads the history beside the configuration file. A missing file is an
// empty history; any other read failure is an error.
Result<std::map<std::string, TargetHistory>> read_history(const std::string& config_path);

}  // namespace quorvel::services
