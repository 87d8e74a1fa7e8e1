// Moving the files of a finished restore from its staging folder to their
// final places. Only complete files are ever moved, each with one rename or
// hard link on the same file system, so nothing is seen half-written.
#include <filesystem>
#include <system_error>

#include "platform/output.hpp"
#include "rclone/restore.hpp"

namespace quorvel::rclone {

namespace fs = std::filesystem;

namespace {

void report_failure(const fs::path& relative, const std::error_code& ec) {
    out::err_line("  could not restore " + relative.generic_string() + ": " + ec.message());
}

}  // namespace

snapshots::RestoreCounts move_into_place(const std::string& staging, const std::string& to, bool overwrite) {
    snapshots::RestoreCounts counts;
    // The list first: entries leave the staging folder while they are moved.
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);

    for (const auto& entry : entries) {
        const fs::path relative = entry.path().lexically_relative(staging);
        const fs::path final_path = fs::path(to) / relative;
        std::error_code err;
        if (entry.is_directory(err) && !entry.is_symlink(err)) {
            if (!fs::is_directory(fs::symlink_status(final_path, err))) fs::create_directory(final_path, err);
            continue;
        }
        if (overwrite) {
            fs::rename(entry.path(), final_path, err);
        } else {
            // A hard link is refused when the name exists: no file is ever
            // replaced, whatever appeared there meanwhile.
            fs::create_hard_link(entry.path(), final_path, err);
            if (err == std::errc::file_exists) {
                ++counts.skipped;
                continue;
            }
        }
        if (err) {
            ++counts.failed;
            report_failure(relative, err);
        } else {
            ++counts.restored;
        }
    }
    return counts;
}

}  // namespace quorvel::rclone
