// Completing an interrupted snapshot in place: what it holds at its top that
// no source of the target puts there any more (a source removed from the
// configuration since the run that was interrupted) is removed first, so the
// completed snapshot holds the current sources and nothing else. The copies
// that follow make each source's own entry equal to the source.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/child_errors.hpp"
#include "platform/files.hpp"
#include "platform/fs_text.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/local_folder.hpp"
#include "rclone/parse.hpp"
#include "rclone/rclone.hpp"

namespace quorvel::rclone {

namespace fs = std::filesystem;

namespace {

// The entries at the top of a folder of this machine, "name/" for a folder
// (not a link to one).
Result<std::vector<std::string>> local_entries(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(platform::fs_path(folder), ec);
    if (ec) return fail("cannot list " + folder, ec.message());
    std::vector<std::string> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        std::string name = platform::fs_text(it->path().filename());
        if (fs::is_directory(status)) name += '/';
        entries.push_back(std::move(name));
    }
    if (ec) return fail("cannot list " + folder, ec.message());
    return entries;
}

// The same through rclone's listing (names decrypted on an encrypted
// destination).
Result<std::vector<std::string>> remote_entries(const config::Target& target, const std::string& folder) {
    auto done = platform::started(run_rclone({"lsf", folder}, rclone_env(target), platform::collected()), "rclone");
    if (!done) return fail(std::move(done.error()));
    if (!done->status.success())
        return fail(failure("cannot list " + folder + " (rclone exit " + exit_text(done->status) + ")", *done));
    std::vector<std::string> entries;
    for (const auto& line : text::split_lines(text::decode_lossy(done->out)))
        if (!line.empty()) entries.push_back(line);
    return entries;
}

Status remove_entry(const config::Target& target, const std::string& path, bool folder) {
    if (local_root(target)) return purge_local(path);
    auto done = platform::checked(
        run_rclone({folder ? "purge" : "deletefile", path}, rclone_env(target), platform::collected()),
        {"rclone", folder ? "rclone purge" : "rclone deletefile"});
    if (!done) return fail(std::move(done.error()));
    return {};
}

}  // namespace

std::vector<std::string> entries_of_no_source(const config::Target& target, const std::vector<std::string>& entries) {
    std::vector<std::string> names;
    names.reserve(target.sources.size());
    // A source an exclude pattern leaves out entirely puts nothing there either.
    for (const auto& source : target.sources)
        if (!source_left_out(target, source)) names.push_back(source_folder_name(source));
    std::vector<std::string> stale;
    for (const auto& entry : entries) {
        const std::string_view name =
            entry.ends_with('/') ? std::string_view(entry).substr(0, entry.size() - 1) : entry;
        if (std::find(names.begin(), names.end(), name) == names.end()) stale.push_back(entry);
    }
    return stale;
}

Status remove_entries_of_no_source(const config::Target& target, const std::string& snapshot) {
    const std::string folder = snapshot_path(target, snapshot);
    auto entries = local_root(target) ? local_entries(folder) : remote_entries(target, folder);
    if (!entries) return fail(std::move(entries.error()).wrap("cannot read interrupted snapshot " + snapshot));
    for (const auto& entry : entries_of_no_source(target, *entries)) {
        const bool is_folder = entry.ends_with('/');
        const std::string name = is_folder ? entry.substr(0, entry.size() - 1) : entry;
        if (auto removed = remove_entry(target, folder + "/" + name, is_folder); !removed)
            return fail(
                std::move(removed.error()).wrap("cannot remove " + name + " from interrupted snapshot " + snapshot));
        out::line("  removed " + name + " from the interrupted snapshot: no source puts it there any more");
    }
    return {};
}

}  // namespace quorvel::rclone
