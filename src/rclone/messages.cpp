// Readers of what rclone writes on standard error: the reason of a failure,
// entries it skipped, and names a crypt remote could not decrypt.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.hpp"
#include "rclone/parse.hpp"
#include "snapshots/unreadable.hpp"

namespace quorvel::rclone {

namespace {

// rclone's log lines begin "YYYY/MM/DD HH:MM:SS "; the reason is what follows.
std::string_view without_time_stamp(std::string_view line) {
    constexpr std::size_t k_stamp = 20;  // "2024/01/01 10:00:00 "
    if (line.size() > k_stamp && line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[13] == ':' &&
        line[16] == ':' && line[19] == ' ')
        line.remove_prefix(k_stamp);
    return text::trim(line);
}

bool reports_error(std::string_view line) {
    // rclone logs a retry that went well at error level too ("ERROR :
    // Attempt 2/3 succeeded"): that is no reason.
    if (line.starts_with("ERROR : Attempt ") && line.ends_with(" succeeded")) return false;
    if (folder_time_unkept(line)) return false;
    return line.starts_with("ERROR") || line.starts_with("Failed") || line.starts_with("Fatal") ||
           line.starts_with("CRITICAL");
}

// "Attempt 1/3 failed with 2 errors and: …": the end of one try of the
// whole copy; rclone tries again with every entry.
bool ends_attempt(std::string_view line) {
    return line.starts_with("ERROR : Attempt ") && line.find(" failed with ") != std::string_view::npos;
}

// rclone's closing line ("Failed to copy with 2 errors: last error was: …",
// "Failed to copyto: …") repeats an error already given with its entry.
bool closing_summary(std::string_view line) {
    return line.starts_with("Failed to copy") || line.starts_with("Failed to sync");
}

// Deletions skipped on the destination because a source folder could not
// be read: a consequence, not an error of its own.
bool skipped_deletions(std::string_view line) {
    return line.find("as there were IO errors") != std::string_view::npos;
}

// The entry's name when its error is one of the source side that concerns
// this entry alone.
std::optional<std::string> unreadable_entry(std::string_view line) {
    constexpr std::string_view k_error = "ERROR : ";
    if (!line.starts_with(k_error)) return std::nullopt;
    line.remove_prefix(k_error.size());
    static constexpr std::string_view k_reasons[] = {
        ": Failed to copy: failed to open source object: ",
        ": Failed to copy: can't copy - source file is being updated",
        ": Failed to read link size: ",
        ": failed to open directory ",
    };
    for (const std::string_view reason : k_reasons) {
        const std::size_t at = line.find(reason);
        if (at == std::string_view::npos || at == 0) continue;
        if (line.find("input/output error", at) != std::string_view::npos) return std::nullopt;
        return std::string(line.substr(0, at));
    }
    return std::nullopt;
}

// rclone's notice that it uses its defaults without a configuration file:
// never the reason of anything (quorvel passes every setting itself).
bool config_file_notice(std::string_view line) {
    return line.starts_with("NOTICE: Config file ") && line.find(" not found") != std::string_view::npos;
}

}  // namespace

bool informational(std::string_view line) {
    return without_time_stamp(line).starts_with("INFO ");
}

bool folder_time_unkept(std::string_view line) {
    const std::string_view message = without_time_stamp(line);
    return message.starts_with("ERROR : ") && message.ends_with(": SetModTime is not supported");
}

std::optional<std::vector<std::string>> unreadable_entries(std::string_view rclone_stderr) {
    std::vector<std::string> attempt;  // the try in progress
    std::vector<std::string> last;     // the last finished try
    for (const auto& raw : text::split_lines(text::decode_lossy(rclone_stderr))) {
        const std::string_view line = without_time_stamp(raw);
        if (ends_attempt(line)) {
            last = std::exchange(attempt, {});
            continue;
        }
        if (!reports_error(line) || closing_summary(line) || skipped_deletions(line)) continue;
        auto name = unreadable_entry(line);
        if (!name) return std::nullopt;
        snapshots::add_unreadable(attempt, std::move(*name));
    }
    if (!attempt.empty()) last = std::move(attempt);
    if (last.empty()) return std::nullopt;
    return last;
}

std::string failure_reason(std::string_view rclone_stderr) {
    if (auto reported = reported_error(rclone_stderr)) return *reported;
    std::string last_line;
    for (const auto& raw : text::split_lines(text::decode_lossy(rclone_stderr))) {
        const std::string_view line = without_time_stamp(raw);
        if (!line.empty() && !config_file_notice(line) && !folder_time_unkept(line)) last_line = line;
    }
    return last_line;
}

std::optional<std::string> reported_error(std::string_view rclone_stderr) {
    std::optional<std::string> last_error;
    for (const auto& raw : text::split_lines(text::decode_lossy(rclone_stderr))) {
        const std::string_view line = without_time_stamp(raw);
        if (reports_error(line)) last_error = std::string(line);
    }
    return last_error;
}

SkippedEntries count_skipped(std::string_view rclone_stderr) {
    SkippedEntries skipped;
    for (const auto& line : text::split_lines(text::decode_lossy(rclone_stderr))) {
        if (line.find("NOTICE") == std::string::npos) continue;
        if (line.find("Can't transfer non file/directory") != std::string::npos) ++skipped.special;
        if (line.find("Can't follow symlink") != std::string::npos) ++skipped.links;
    }
    return skipped;
}

bool has_undecryptable_names(std::string_view rclone_stderr) {
    return rclone_stderr.find("Skipping undecryptable") != std::string_view::npos;
}

}  // namespace quorvel::rclone
