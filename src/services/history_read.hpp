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
    std::optional<LogEntry> last_failure;  // newest failed entry (backup or prune), partial backups aside
    // The newest partial backup (see LogEntry::partial) when no good backup
    // came after it.
    std::optional<LogEntry> last_partial;
    std::size_t backups = 0;  // "backup" entries with ok true: the snapshots made
};

// One history line as an entry; nothing when the line is not a JSON object
// with the five fields of their types. The keys of a partial backup are
// read when they are all there with their types.
std::optional<LogEntry> parse_entry(std::string_view line);
// The summary of every target named in the text, by target name. Later lines
// win: the file is in the order the entries were written. A non-empty line
// that is no entry (cut short by a crash or a full disk) is skipped and
// counted in `damaged`; an entry glued to its end is still read.
std::map<std::string, TargetHistory> summarize_history(std::string_view contents, std::size_t* damaged = nullptr);
// "  warning: skipped {n} damaged line(s) of the history {path}"
std::string damaged_lines_warning(const std::string& history_file, std::size_t damaged);
// The snapshot named in a successful backup's detail ("snapshot {name}"),
// nothing for any other detail.
std::optional<std::string> snapshot_of(const std::string& detail);
// The snapshot of the target's last successful backup as the history beside
// the configuration records it; nothing when it records none or cannot be
// read.
std::optional<std::string> recorded_snapshot(const std::string& config_path, const std::string& target);
// Reads the history beside the configuration file. A missing file is an
// empty history; any other read failure is an error. Damaged lines are
// skipped with one warning on standard error, the first time in a process.
Result<std::map<std::string, TargetHistory>> read_history(const std::string& config_path);

}  // namespace quorvel::services
