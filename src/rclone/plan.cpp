// The rclone calls of one backup, built as data before anything runs.
#include <algorithm>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/naming.hpp"

namespace quorvel::rclone {

std::string source_folder_name(const std::string& source) {
    const std::string name = platform::last_component(platform::expand_home(source));
    if (name.empty()) return "data";
    return text::decode_lossy(name);
}

RcloneCommand copy_command(const config::Target& target, const std::string& source, const std::string& snapshot,
                           const std::optional<std::string>& previous, bool dry_run) {
    const std::string path = platform::expand_home(source);
    const std::string folder = source_folder_name(source);
    const std::string root = snapshot_root(target);
    const bool is_file = platform::is_regular_file(path);

    RcloneCommand cmd;
    cmd.args.emplace_back(is_file ? "copyto" : "copy");
    if (dry_run) cmd.args.emplace_back("--dry-run");
    cmd.args.emplace_back("-v");
    // Filters apply to what a folder holds; rclone refuses them for a single
    // file ("can't limit to single files when using filters"), which would
    // fail every backup of a target with excludes and a file source.
    if (!is_file) {
        for (const auto& pattern : target.exclude) cmd.args.push_back("--exclude=" + pattern);
    }
    if (const auto limit = text::trim(target.bwlimit); !limit.empty())
        cmd.args.push_back("--bwlimit=" + std::string(limit));
    if (!is_file && previous) {
        cmd.args.emplace_back("--copy-dest");
        cmd.args.push_back(root + "/" + *previous + "/" + folder);
    }
    cmd.args.emplace_back("--");
    cmd.args.push_back(path);
    cmd.args.push_back(root + "/" + snapshot + "/" + folder);
    return cmd;
}

bool snapshot_name_taken(const RemoteListing& listing, const std::string& name) {
    return std::find(listing.folders.begin(), listing.folders.end(), name) != listing.folders.end() ||
           std::any_of(listing.markers.begin(), listing.markers.end(),
                       [&](const MarkerEntry& m) { return m.name == name; });
}

std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run) {
    auto listing = list_remote(target);
    return plan_backup(target, snapshot, dry_run, listing ? *listing : RemoteListing{});
}

std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run,
                                       const RemoteListing& listing) {
    // The newest complete snapshot; folders that still have a marker are not in `folders`.
    std::optional<std::string> previous;
    for (const auto& folder : listing.folders) {
        if (snapshots::is_snapshot_name(folder) && (!previous || folder > *previous)) previous = folder;
    }
    // Only a destination that copies server-side can take unchanged files from it.
    if (previous && !supports_server_copy(target)) previous.reset();

    std::vector<RcloneCommand> plan;
    if (!dry_run) plan.push_back(RcloneCommand{"rclone", {"touch", marker_path(target, snapshot)}});
    for (const auto& source : target.sources) plan.push_back(copy_command(target, source, snapshot, previous, dry_run));
    if (!dry_run) plan.push_back(RcloneCommand{"rclone", {"deletefile", marker_path(target, snapshot)}});
    return plan;
}

}  // namespace quorvel::rclone
