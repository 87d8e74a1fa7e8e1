// Readers of rsync's output after a transfer that ended with exit 23: which
// source files it could not read, and how many files it listed.
#include <charconv>

#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/unreadable.hpp"

namespace quorvel::rsync {

namespace {

// The quoted name between `opening` and the last `closing` of the line.
std::optional<std::string> quoted_name(std::string_view line, std::string_view opening, std::string_view closing) {
    if (!line.starts_with(opening)) return std::nullopt;
    const std::size_t end = line.rfind(closing);
    if (end == std::string_view::npos || end < opening.size()) return std::nullopt;
    return std::string(line.substr(opening.size(), end - opening.size()));
}

// A read failure of the disk is no single bad file: the run fails.
bool input_output_error(std::string_view line) {
    return line.find("Input/output error") != std::string_view::npos;
}

// Lines that say nothing of their own: the summaries of rsync's exit, files
// deleted from the sources during the run (exit 24, normal on a live system),
// and deletions skipped because a folder could not be read.
bool consequence_or_summary(std::string_view line) {
    return line.starts_with("rsync error: ") || line.starts_with("rsync warning: ") ||
           line.starts_with("file has vanished: ") || line.starts_with("IO error encountered");
}

}  // namespace

std::optional<UnreadableSources> unreadable_sources(std::string_view rsync_stderr) {
    UnreadableSources found;
    for (const std::string& raw : text::split_lines(text::decode_lossy(rsync_stderr))) {
        const std::string_view line = text::trim(raw);
        if (consequence_or_summary(line)) continue;
        if (line.starts_with("ERROR")) return std::nullopt;
        if (!line.starts_with("rsync: ")) continue;  // ssh's notices, "--link-dest arg does not exist"
        std::string_view said = line.substr(7);
        if (said.starts_with("[sender] ")) said.remove_prefix(9);
        if (input_output_error(said)) return std::nullopt;
        if (auto file = quoted_name(said, "send_files failed to open \"", "\": ")) {
            snapshots::add_unreadable(found.names, std::move(*file));
            ++found.files;
        } else if (auto folder = quoted_name(said, "opendir \"", "\" failed: ")) {
            snapshots::add_unreadable(found.names, std::move(*folder));
        } else {
            return std::nullopt;  // the destination, the connection, attributes: not a source file
        }
    }
    if (found.names.empty()) return std::nullopt;
    return found;
}

std::optional<std::uint64_t> regular_files_listed(std::string_view rsync_stdout) {
    constexpr std::string_view k_line = "Number of files: ";
    constexpr std::string_view k_regular = "reg: ";
    for (const std::string& raw : text::split_lines(text::decode_lossy(rsync_stdout))) {
        const std::string_view line = text::trim(raw);
        if (!line.starts_with(k_line)) continue;
        const std::size_t at = line.find(k_regular);
        if (at == std::string_view::npos) return 0;  // "Number of files: 3 (dir: 3)"
        std::string digits;
        for (const char c : line.substr(at + k_regular.size())) {
            if (c == ',') continue;  // --human-readable writes 1,234
            if (c < '0' || c > '9') break;
            digits += c;
        }
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        return n;
    }
    return std::nullopt;
}

}  // namespace quorvel::rsync
