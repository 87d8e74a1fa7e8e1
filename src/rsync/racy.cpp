// The racy pass of an ssh backup: after the transfer, the files whose copies
// may be stale although their size and time match (see snapshots/racy.hpp)
// are compared by content and sent again where they differ.
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/child_errors.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::rsync {

namespace fs = std::filesystem;

namespace {

// As in the backup: rsync gives up after this long without data moving.
constexpr const char* k_io_timeout = "--timeout=300";

bool modified_since(const fs::directory_entry& entry, std::chrono::sys_seconds since) {
    std::error_code ec;
    const auto written = entry.last_write_time(ec);
    if (ec) return true;  // unknown: look at the content
    // In whole seconds: `since` may be the earliest moment there is, which
    // has no form in the file clock's nanoseconds.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written)) >= since;
}

// The source with an absolute path, so that every line is relative to "/".
LocalSource absolute(LocalSource source) {
    if (!source.path.empty() && source.path.front() == '/') return source;
    if (auto path = platform::absolute_path(source.path); path) {
        const bool folder = source.path.size() > 1 && source.path.back() == '/';
        source.path = *path + (folder && path->back() != '/' ? "/" : "");
    }
    return source;
}

void add_racy_files_of(const LocalSource& source, std::chrono::sys_seconds since, std::vector<std::string>& lines) {
    const fs::path top(std::string(text::strip_trailing_slashes(source.path)));
    std::error_code ec;
    const fs::directory_entry root(top, ec);
    if (ec) return;
    if (root.is_symlink(ec) && !source.folder_link) return;  // rsync copies the link itself
    if (root.is_regular_file(ec)) {
        if (modified_since(root, since)) lines.push_back(files_from_line(source, ""));
        return;
    }
    if (!root.is_directory(ec)) return;
    fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec) || entry.is_symlink(type_ec)) continue;
        if (modified_since(entry, since))
            lines.push_back(files_from_line(source, entry.path().lexically_relative(top).generic_string()));
    }
}

// Where the file of a list line lands in the snapshot: the part after "/./".
std::string snapshot_path_of(const std::string& line) {
    if (line.starts_with("./")) return line.substr(2);
    const std::size_t at = line.find("/./");
    return at == std::string::npos ? line : line.substr(at + 3);
}

// rsync reads the list's names as files, so an exclude that names a folder
// (as "cache/" does) would not keep out the files below it. The lines whose
// files rsync's own listing of the sources, with the target's excludes,
// holds; it is asked only when there are excludes.
Result<std::vector<std::string>> included(const config::Target& target, std::vector<std::string> lines) {
    if (target.exclude.empty() || lines.empty()) return lines;
    std::vector<std::string> args = {"-r", "--list-only", "--protect-args"};
    for (const auto& pattern : target.exclude) args.push_back("--exclude=" + pattern);
    const SourceArguments sources = source_arguments(local_sources(target));
    if (sources.relative) args.emplace_back("--relative");
    args.emplace_back("--");
    args.insert(args.end(), sources.paths.begin(), sources.paths.end());
    auto done =
        platform::started(platform::run(platform::Command{"rsync", args, {}, true}, platform::collected()), "rsync");
    if (!done) return fail(std::move(done.error()));
    // 23: some folder could not be read; its files are in no list either.
    const auto code = done->status.code();
    if (!done->status.success() && code != 23 && code != 24)
        return fail(platform::child_failure(
            "rsync could not list the sources (exit " + std::to_string(done->status.display_code()) + ")", *done));
    auto entries = parse_list_only(done->out);
    if (!entries) return fail(std::move(entries.error()));
    std::set<std::string> listed;
    for (const auto& entry : *entries) listed.insert(entry.path);
    std::erase_if(lines, [&](const std::string& line) { return !listed.contains(snapshot_path_of(line)); });
    return lines;
}

}  // namespace

std::string files_from_line(const LocalSource& source, const std::string& relative) {
    std::string line = relative_form(source);
    if (!relative.empty()) {
        if (line.back() != '/') line += '/';
        line += relative;
    }
    if (!line.empty() && line.front() == '/') line.erase(0, 1);
    return line;
}

std::vector<std::string> racy_files(const std::vector<LocalSource>& sources, std::chrono::sys_seconds since) {
    std::vector<std::string> lines;
    for (const LocalSource& source : sources) add_racy_files_of(absolute(source), since, lines);
    return lines;
}

std::vector<std::string> racy_check_args(const config::Target& target, const std::string& remote_folder) {
    // --files-from turns on --relative and leaves out the --recursive of -a:
    // exactly the listed files are looked at. --ignore-missing-args: a file
    // removed since the transfer is no error (the transfer has it as it
    // was). The excludes apply to the listed names as to the transfer.
    std::vector<std::string> args = {archive_flags(target),  "--checksum", "--protect-args",
                                     k_io_timeout,           "--from0",    "--files-from=-",
                                     "--ignore-missing-args"};
    for (const auto& pattern : target.exclude) args.push_back("--exclude=" + pattern);
    if (const auto limit = text::trim(target.bwlimit); !limit.empty())
        args.push_back("--bwlimit=" + std::string(limit));
    args.emplace_back("-e");
    args.push_back(ssh::rsync_remote_shell(target));
    args.emplace_back("--");
    args.emplace_back("/");
    args.push_back(target.user + "@" + target.host + ":" + remote_folder);
    return args;
}

Result<bool> recheck_racy_files(const config::Target& target, const std::string& remote_folder,
                                std::chrono::sys_seconds since) {
    auto kept = included(target, racy_files(local_sources(target), since));
    if (!kept) return fail(std::move(kept.error()));
    const std::vector<std::string>& lines = *kept;
    if (lines.empty()) return false;
    out::line("comparing " + std::to_string(lines.size()) +
              " file(s) by content: changed while the backup they are compared with ran");
    platform::Streams streams = platform::collected();
    streams.in = platform::Input::Bytes;
    for (const std::string& line : lines) {
        streams.in_bytes += line;
        streams.in_bytes += '\0';
    }
    auto done = platform::started(platform::run(platform::Command{"rsync", racy_check_args(target, remote_folder),
                                                                  ssh::ssh_secret_env(target), true},
                                                streams),
                                  "rsync");
    if (!done) return fail(std::move(done.error()));
    const auto code = done->status.code();
    if (done->status.success() || code == 24) return true;
    // A racy file the user cannot read was named by the transfer already
    // (a partial snapshot); it stops this pass no more than that one.
    if (code == 23 && unreadable_sources(done->err)) return true;
    return fail(platform::child_failure(
        "could not compare the files changed during the previous backup by content (rsync exit " +
            std::to_string(done->status.display_code()) + ")",
        *done));
}

}  // namespace quorvel::rsync
