// Readers of what rclone writes on standard error: the reason of a failure,
// entries it skipped, and names a crypt remote could not decrypt.
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.hpp"
#include "rclone/parse.hpp"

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
    return line.starts_with("ERROR") || line.starts_with("Failed") || line.starts_with("Fatal") ||
           line.starts_with("CRITICAL");
}

}  // namespace

std::string failure_reason(std::string_view rclone_stderr) {
    if (auto reported = reported_error(rclone_stderr)) return *reported;
    std::string last_line;
    for (const auto& raw : text::split_lines(text::decode_lossy(rclone_stderr))) {
        const std::string_view line = without_time_stamp(raw);
        if (!line.empty()) last_line = line;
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
