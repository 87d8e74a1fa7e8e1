// `ls` on an ssh target: rsync's own listing mode (`--list-only`) through
// the same remote shell, options and secrets as the backup, so the server
// needs nothing beyond what backups already use.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/child_errors.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/content_paths.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::rsync {

namespace {

using snapshots::Entry;
using snapshots::EntryType;

// rsync's status when some file could not be listed; the reason follows on
// standard error as "…failed: {description} ({errno})".
constexpr int k_partial = 23;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

// "\#ooo" (three octal digits) is rsync's escape for a byte it does not
// print as it is (control characters, and bytes that are not printable in
// the locale); a literal backslash before "#" is itself escaped that way.
std::string decode_escapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 4 < s.size() && s[i + 1] == '#' && is_octal(s[i + 2]) && is_octal(s[i + 3]) &&
            is_octal(s[i + 4])) {
            const int value = ((s[i + 2] - '0') << 6) | ((s[i + 3] - '0') << 3) | (s[i + 4] - '0');
            out += static_cast<char>(value & 0xff);
            i += 4;
        } else {
            out += s[i];
        }
    }
    return out;
}

EntryType type_of(char c) {
    switch (c) {
        case 'd':
            return EntryType::Folder;
        case '-':
            return EntryType::File;
        case 'l':
            return EntryType::Link;
        default:
            return EntryType::Other;
    }
}

// The next run of non-space characters from `at`, after any spaces.
std::string_view next_word(std::string_view line, std::size_t& at) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    return line.substr(start, at - start);
}

bool matches(std::string_view text, std::string_view pattern) {
    // '9' stands for a digit, anything else for itself.
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '9' ? !is_digit(text[i]) : text[i] != pattern[i]) return false;
    }
    return true;
}

std::optional<std::uint64_t> size_of(std::string_view word) {
    // Digits, grouped with "," or "." when rsync groups them.
    std::uint64_t size = 0;
    bool any = false;
    for (const char c : word) {
        if (c == ',' || c == '.') continue;
        if (!is_digit(c) || size > (UINT64_MAX - 9) / 10) return std::nullopt;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
        any = true;
    }
    if (!any) return std::nullopt;
    return size;
}

// A link's name without its " -> {target}" part. The link's size is the
// length of its target in bytes, which tells where the name ends even when
// the name or the target holds " -> " itself.
std::string link_name(const std::string& shown, std::uint64_t size) {
    constexpr std::string_view k_arrow = " -> ";
    if (shown.size() >= size + k_arrow.size()) {
        const std::size_t end = shown.size() - size - k_arrow.size();
        if (shown.compare(end, k_arrow.size(), k_arrow) == 0) return shown.substr(0, end);
    }
    const auto first = shown.find(k_arrow);
    return first == std::string::npos ? shown : shown.substr(0, first);
}

Result<Entry> parse_line(std::string_view line) {
    const auto bad = [&] { return fail("unexpected line in rsync's listing: " + text::decode_lossy(line)); };
    std::size_t at = 0;
    const std::string_view perms = next_word(line, at);
    if (perms.size() < 10) return bad();
    const auto size = size_of(next_word(line, at));
    const std::string_view day = next_word(line, at);
    const std::string_view time = next_word(line, at);
    // Exactly one space before the name, which may itself begin with spaces.
    if (!size || !matches(day, "9999/99/99") || !matches(time, "99:99:99") || at + 1 >= line.size() || line[at] != ' ')
        return bad();
    Entry entry;
    entry.type = type_of(perms.front());
    entry.size = entry.type == EntryType::Folder ? 0 : *size;
    std::string modified(day);
    modified[4] = '-';
    modified[7] = '-';
    entry.modified = modified + " " + std::string(time);
    entry.path = decode_escapes(line.substr(at + 1));
    if (entry.type == EntryType::Link) entry.path = link_name(entry.path, *size);
    return entry;
}

// rsync's listing taken one line at a time, as it arrives: only the parsed
// entries are held, never the whole output or a copy of its lines (a snapshot
// of a million files lists in a line each).
class ListingLines {
public:
    // Never keeps the line itself.
    bool take(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (bad_ || line.empty()) return false;
        auto entry = parse_line(line);
        if (!entry) {
            bad_ = std::move(entry.error());
        } else {
            entries_.push_back(std::move(*entry));
        }
        return false;
    }
    // The entries, or the first line that was none.
    Result<std::vector<Entry>> finish() {
        if (bad_) return fail(std::move(*bad_));
        return std::move(entries_);
    }

private:
    std::vector<Entry> entries_;
    std::optional<Error> bad_;
};

// rsync could not find (errno 2) or enter (errno 20) the listed path.
bool names_missing_path(std::string_view rsync_stderr) {
    for (const std::string& line : text::split_lines(rsync_stderr)) {
        const std::string_view l = text::trim(line);
        if (l.find("failed: ") != std::string_view::npos && (l.ends_with(" (2)") || l.ends_with(" (20)"))) return true;
    }
    return false;
}

}  // namespace

std::string glob_escaped(std::string_view remote_path) {
    // With --protect-args the remote rsync expands wildcards itself, one
    // component at a time, and only in components holding "*", "?" or "[";
    // there a backslash makes the next character literal. Other components
    // are taken as they are, backslashes included.
    std::string out;
    std::size_t start = 0;
    while (start <= remote_path.size()) {
        std::size_t end = remote_path.find('/', start);
        if (end == std::string_view::npos) end = remote_path.size();
        const std::string_view part = remote_path.substr(start, end - start);
        if (part.find_first_of("*?[") == std::string_view::npos) {
            out += part;
        } else {
            for (const char c : part) {
                if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
                out += c;
            }
        }
        if (end < remote_path.size()) out += '/';
        start = end + 1;
    }
    return out;
}

std::vector<std::string> list_files_args(const config::Target& target, const snapshots::ListRequest& request) {
    // The snapshot root is listed as its content ("{snapshot}/", itself as
    // "."), a path as itself and its content ("{path}", "{name}/…"). Without
    // recursion a filter leaves out what lies deeper than the folder's own
    // entries.
    const bool root = request.path.empty();
    // A partial-file folder a backup could not remove is no content.
    std::vector<std::string> args = {
        "--list-only", "-r", "-l", "--no-h", "--protect-args", "--timeout=300", std::string(ssh::k_partial_exclude)};
    if (!request.recursive) args.emplace_back(root ? "--exclude=/*/*" : "--exclude=/*/*/*");
    args.emplace_back("-e");
    args.push_back(ssh::rsync_remote_shell(target));
    args.emplace_back("--");
    const std::string folder = ssh::snapshot_base(target) + "/" + request.snapshot + "/";
    args.push_back(target.user + "@" + target.host + ":" + glob_escaped(root ? folder : folder + request.path));
    return args;
}

Result<std::vector<Entry>> parse_list_only(std::string_view output) {
    ListingLines lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        lines.take(output.substr(start, end - start));
        start = end + 1;
    }
    return lines.finish();
}

Result<std::vector<Entry>> list_files(const config::Target& target, const snapshots::ListRequest& request) {
    const platform::Command command{"rsync", list_files_args(target, request), ssh::ssh_secret_env(target)};
    ListingLines lines;
    platform::Streams streams = platform::collected();
    streams.out_kept = [&lines](std::string_view line) { return lines.take(line); };
    auto done = platform::started(platform::run(command, streams), "rsync");
    if (!done) return fail(std::move(done.error()));
    const auto missing = [&] { return fail(snapshots::missing_path(request.path, request.snapshot)); };
    if (!done->status.success()) {
        if (done->status.code() == k_partial && names_missing_path(done->err)) return missing();
        return fail(platform::child_failure(
            "rsync could not list the snapshot (exit " + std::to_string(done->status.display_code()) + ")", *done));
    }
    auto listed = lines.finish();
    if (!listed) return fail(std::move(listed.error()));

    // The entries are changed in place, never copied: the listing may be huge.
    if (request.path.empty()) {
        std::erase_if(*listed, [](const Entry& e) { return e.path == "."; });
        return listed;
    }
    // Names are relative to the folder that holds the path.
    const auto [parent, name] = snapshots::split_content_path(request.path);
    const std::string inside = name + "/";
    std::optional<Entry> self;
    std::vector<Entry>& entries = *listed;
    std::size_t kept = 0;
    for (Entry& e : entries) {
        if (e.path == name) {
            self = std::move(e);
        } else if (e.path.starts_with(inside)) {
            e.path = snapshots::join_content_path(parent, e.path);
            if (&entries[kept] != &e) entries[kept] = std::move(e);
            ++kept;
        }
    }
    entries.resize(kept);
    if (!self) return missing();
    if (self->type != EntryType::Folder) {
        self->path = request.path;
        return std::vector<Entry>{std::move(*self)};
    }
    return listed;
}

}  // namespace quorvel::rsync
