#pragma once
// The JSON-lines run history beside the configuration file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace quorvel::services {

// A backup that made its snapshot without some source files (they could
// not be read): the snapshot, how many files, and the first of them.
struct PartialBackup {
    std::string snapshot;
    std::uint64_t unreadable = 0;
    std::vector<std::string> files;
};

struct LogEntry {
    std::string time;  // filled in by make_entry
    std::string op;    // "backup", "prune" or "restore"
    std::string target;
    bool ok = false;
    std::string detail;
    // A partial backup, written as the keys "snapshot", "unreadable" and
    // "unreadable_files" after the five others. Its `ok` is false, so that a
    // reader that knows nothing of them never takes it for a good backup.
    std::optional<PartialBackup> partial = std::nullopt;
    // The local clock's offset from UTC when the entry was made ("+01:00",
    // "-05:30"), written as the key "utc_offset" after "detail": with it the
    // time is one moment even across a daylight-saving change or a move to
    // another time zone. Empty in the lines of older versions.
    std::string utc_offset = {};
    // How long the operation took, written as "duration_ms" after
    // "utc_offset"; nothing when the caller did not time it.
    std::optional<std::chrono::milliseconds> duration = std::nullopt;
};

using Started = std::chrono::steady_clock::time_point;

// An entry stamped with the current local time ("%Y-%m-%d %H:%M:%S") and its
// offset from UTC; with `started`, the time since then is its duration.
LogEntry make_entry(std::string op, std::string target, bool ok, std::string detail,
                    std::optional<Started> started = std::nullopt);
std::string history_path(const std::string& config_path);
// The compact JSON object, keys in order, non-ASCII written as it is. JSON
// holds only Unicode text: a byte that is not part of valid UTF-8 (a file
// name in another encoding) is written as U+FFFD, so the line is always
// written and every JSON reader takes it.
std::string serialize_entry(const LogEntry& entry);
// Receives a warning line (without a line break).
using WarningSink = std::function<void(const std::string&)>;
// Appends the entry on a line of its own (after a line break first when the
// file ends inside a line cut short). The history lock is waited for a few seconds at most
// (QUORVEL_HISTORY_LOCK_WAIT seconds), and not at all once the program is
// asked to stop; without it the line is written all the same, and a wait that
// ran out is a warning to `warn`.
Status append_history(const std::string& config_path, const LogEntry& entry, const WarningSink& warn = {});
// Appends; on failure prints "  warning: could not write history: {error_chain}",
// and the lock warning of append_history. True when the line was written.
bool append_history_or_warn(const std::string& config_path, const LogEntry& entry);
// Whether the history can be opened for appending (it is created when
// missing); nothing is written.
Status history_writable(const std::string& config_path);

// The file is cut once it grows past this size, down to its newest lines.
inline constexpr long long k_history_size_limit = 1'000'000;
inline constexpr std::size_t k_history_keep_lines = 2000;

// Where a trim writes before renaming onto the history file.
std::string history_temp_path(const std::string& history_file);
// Sidecar lock file: appenders hold it shared while they open and write, a
// trim holds it exclusively from reading to renaming, so no appended line can
// fall between the trim's read and its rename.
std::string history_lock_path(const std::string& history_file);
// The newest lines of a history text, each ended by "\n" (a CR before a line
// feed dropped); nothing when the text is not valid UTF-8.
std::optional<std::string> trimmed_history(std::string_view contents);

}  // namespace quorvel::services
