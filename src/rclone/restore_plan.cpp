// The rclone calls of a restore and the reading of their output, as data.
#include <algorithm>

#include "platform/files.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/names.hpp"
#include "rclone/restore.hpp"

namespace quorvel::rclone {

namespace {

// The name before `suffix` in a log line "… LEVEL : {name}{suffix}".
std::optional<std::string> logged_name(std::string_view line, std::string_view level, std::string_view suffix) {
    const std::size_t at = line.find(level);
    const std::size_t end = line.rfind(suffix);
    if (at == std::string_view::npos || end == std::string_view::npos || end < at + level.size()) return std::nullopt;
    return std::string(line.substr(at + level.size(), end - at - level.size()));
}

}  // namespace

RcloneCommand restore_copy_command(const config::Target& target, const snapshots::RestoreRequest& request,
                                   const std::string& path, bool folder, const std::string& into) {
    const std::string below = path.empty() ? "" : "/" + argument_form(path);
    RcloneCommand cmd;
    cmd.args.emplace_back(folder ? "copy" : "copyto");
    const auto shown = progress_args(request.progress);
    cmd.args.insert(cmd.args.end(), shown.begin(), shown.end());
    if (request.dry_run) cmd.args.emplace_back("--dry-run");
    cmd.args.emplace_back(request.dry_run ? "-vv" : "-v");
    cmd.args.emplace_back("--links");
    if (folder) cmd.args.emplace_back("--create-empty-src-dirs");
    // --overwrite writes every file, also one that looks unchanged.
    cmd.args.emplace_back(request.overwrite ? "--ignore-times" : "--ignore-existing");
    if (const auto limit = text::trim(target.bwlimit); !limit.empty())
        cmd.args.push_back("--bwlimit=" + std::string(limit));
    cmd.args.emplace_back("--");
    cmd.args.push_back(snapshot_path(target, request.snapshot) + below);
    // A real restore writes no link: rclone's local backend gets links off
    // for the staging folder only, so each link arrives there as its
    // ".rclonelink" file and is made by move_into_place after every file and
    // folder. rclone, which copies several files at once, thus never writes
    // a file through a link that a snapshot holding a link and a folder of
    // one name would have made it create. A dry run writes nothing and is
    // compared with the links as they are.
    cmd.args.push_back(request.dry_run ? into + below : ":local,links=false:" + into + below);
    return cmd;
}

// Each kind of line is known by its level and the text after the name, so
// the statistics lines of live progress ("NOTICE:   1.2 MiB / 3 MiB, 40%,
// ...") are never taken for one, and a name that reads like them still is.
CopyReport read_copy_report(std::string_view rclone_stderr) {
    CopyReport report;
    for (const auto& line : text::split_lines(text::decode_lossy(rclone_stderr))) {
        if (auto name = logged_name(line, "NOTICE: ", ": Skipped copy as --dry-run is set")) {
            report.would_copy.push_back(std::move(*name));
        } else if (logged_name(line, "DEBUG : ", ": Destination exists, skipping")) {
            ++report.would_skip;
        } else if (auto failed = logged_name(line, "ERROR : ", ": Failed to copy")) {
            if (std::find(report.failed.begin(), report.failed.end(), *failed) == report.failed.end())
                report.failed.push_back(std::move(*failed));
        }
    }
    return report;
}

}  // namespace quorvel::rclone
