// Reading rsync's output of a restore: its itemized lines ("%i %b %n"), the
// names --info=skip1 gives for files kept because they existed, and its
// error lines. Live progress (--info=progress2) is left out.
#include <utility>

#include "platform/text.hpp"
#include "rsync/restore.hpp"

namespace quorvel::rsync {

namespace {

constexpr std::size_t k_item_width = 11;  // ">f+++++++++"

bool is_itemized(std::string_view line) {
    if (line.size() <= k_item_width + 1 || line[k_item_width] != ' ') return false;
    return std::string_view("<>ch.*").find(line[0]) != std::string_view::npos &&
           std::string_view("fdLDS").find(line[1]) != std::string_view::npos;
}

// A file (or link, device, special file) that was written, not a folder
// and not an entry whose attributes alone were looked at.
bool wrote_entry(std::string_view code) {
    if (code[0] == '>' || code[0] == '<') return code[1] == 'f';
    return code[0] == 'c' && code[1] != 'd';
}

// The name after "%i %b ": rsync writes bytes that are not printable as
// "\#ooo" (octal).
std::string item_name(std::string_view line) {
    std::string_view rest = line.substr(k_item_width + 1);
    const std::size_t space = rest.find(' ');
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    std::string name;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const bool escape = rest[i] == '\\' && i + 4 < rest.size() && rest[i + 1] == '#' &&
                            rest.substr(i + 2, 3).find_first_not_of("01234567") == std::string_view::npos;
        if (escape) {
            name += static_cast<char>(((rest[i + 2] - '0') << 6) | ((rest[i + 3] - '0') << 3) | (rest[i + 4] - '0'));
            i += 4;
        } else {
            name += rest[i];
        }
    }
    return name;
}

bool reports_failure(std::string_view line) {
    if (line.starts_with("rsync error:") || line.starts_with("rsync warning:")) return false;
    return line.starts_with("rsync: ") || line.starts_with("file has vanished: ") || line.starts_with("ERROR: ");
}

}  // namespace

void RestoreLines::add(std::string_view line) {
    if (is_itemized(line)) {
        if (!wrote_entry(line)) return;
        ++outcome_.counts.restored;
        if (keep_paths_) outcome_.restored_paths.push_back(item_name(line));
    } else if (line.ends_with(" exists") || line.find(" exists (") != std::string_view::npos) {
        ++outcome_.counts.skipped;
    }
}

RestoreOutcome RestoreLines::finish(std::string_view err, int exit_code) && {
    for (const auto& line : text::split_lines(err))
        if (reports_failure(line)) ++outcome_.counts.failed;
    // 23: some files or attributes were not transferred; 24: some vanished.
    if (outcome_.counts.failed == 0 && (exit_code == 23 || exit_code == 24)) outcome_.counts.failed = 1;
    return std::move(outcome_);
}

RestoreOutcome read_restore_output(std::string_view out, std::string_view err, int exit_code) {
    RestoreLines lines(true);
    for (const auto& line : message_lines(out)) lines.add(line);
    return std::move(lines).finish(err, exit_code);
}

}  // namespace quorvel::rsync
