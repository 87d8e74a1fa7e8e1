// The racy pass of an rclone backup: where the copy compared files with an
// earlier copy by size and modification time (a previous snapshot reused
// server-side, or an interrupted snapshot completed in place), the files
// modified since the backup that made that copy began (see
// snapshots/racy.hpp) are copied again, by hash where the destination has
// one, else whatever their size and time.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/fs_text.hpp"
#include "platform/text.hpp"
#include "platform/utc_text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/rclone.hpp"

namespace quorvel::rclone {

namespace fs = std::filesystem;

namespace {

// A single file modified at or after `since`: its time unknown counts too.
bool file_modified_since(const std::string& path, std::chrono::sys_seconds since) {
    std::error_code ec;
    const auto written = fs::last_write_time(platform::fs_path(path), ec);
    return ec || std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written)) >= since;
}

}  // namespace

std::string rclone_time(std::chrono::sys_seconds moment) {
    return platform::utc_text(moment);
}

std::vector<RcloneCommand> racy_copy_commands(const config::Target& target, const std::string& snapshot,
                                              std::chrono::sys_seconds since, bool by_hash) {
    const bool everything = since == std::chrono::sys_seconds::min();
    std::vector<RcloneCommand> commands;
    for (const auto& source : target.sources) {
        if (source_left_out(target, source)) continue;
        RcloneCommand cmd = copy_command(target, source, snapshot, std::nullopt, false);
        if (cmd.args.front() == "copyto") {
            // rclone takes no filter for a single file: its time is looked at here.
            if (!everything && !file_modified_since(cmd.args[cmd.args.size() - 2], since)) continue;
        } else if (!everything) {
            // Before the "--" that ends the options.
            const auto end = std::find(cmd.args.begin(), cmd.args.end(), "--");
            cmd.args.insert(end, {"--max-age", rclone_time(since)});
        }
        cmd.args.insert(cmd.args.begin() + 1, by_hash ? "--checksum" : "--ignore-times");
        // The copies keep what a folder holds: no empty folders to make here.
        std::erase(cmd.args, "--create-empty-src-dirs");
        commands.push_back(std::move(cmd));
    }
    return commands;
}

}  // namespace quorvel::rclone
