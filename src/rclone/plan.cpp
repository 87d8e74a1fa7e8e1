// The rclone calls of one backup, built as data before anything runs.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/exclude_rules.hpp"
#include "rclone/parse.hpp"
#include "rclone/probe.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/naming.hpp"
#include "snapshots/racy.hpp"

namespace quorvel::rclone {

namespace fs = std::filesystem;

std::string source_folder_name(const std::string& source) {
    const std::string name = platform::last_component(platform::expand_home(source));
    if (name.empty()) return "data";
    return text::decode_lossy(name);
}

namespace {

// The path rclone is given for a source. A source that is a symbolic link is
// resolved first: its content is backed up under the source's own name, and
// rclone's --links would otherwise take the root itself for a link and fail.
std::string source_path(const std::string& source) {
    std::string path = platform::expand_home(source);
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    const auto target = fs::canonical(path, ec);
    return ec ? path : target.string();
}

}  // namespace

SourceExcludes target_excludes(const config::Target& target, const std::string& source) {
    if (target.exclude.empty()) return {};
    const std::string path = source_path(source);
    return source_excludes(target.exclude, source_folder_name(source), !platform::is_regular_file(path));
}

bool source_left_out(const config::Target& target, const std::string& source) {
    return target_excludes(target, source).whole_source;
}

RcloneCommand copy_command(const config::Target& target, const std::string& source, const std::string& snapshot,
                           const std::optional<std::string>& previous, bool dry_run, bool into_existing) {
    const std::string path = source_path(source);
    const std::string folder = source_folder_name(source);
    const std::string root = snapshot_root(target);
    const bool is_file = platform::is_regular_file(path);

    RcloneCommand cmd;
    // Completing an interrupted snapshot: `sync` also removes what it holds
    // that the sources no longer have, so it ends equal to a fresh copy.
    cmd.args.emplace_back(is_file ? "copyto" : (into_existing ? "sync" : "copy"));
    if (dry_run) cmd.args.emplace_back("--dry-run");
    cmd.args.emplace_back("-v");
    if (!is_file) {
        // Symbolic links are stored as links (as "{name}.rclonelink" files
        // where the remote has no links) and empty folders are kept.
        cmd.args.emplace_back("--links");
        cmd.args.emplace_back("--create-empty-src-dirs");
        // Filters apply to what a folder holds; rclone refuses them for a single
        // file ("can't limit to single files when using filters"), which would
        // fail every backup of a target with excludes and a file source.
        // The target's excludes with the meaning rsync gives them (see
        // exclude_rules.hpp). Completing an interrupted snapshot, what they
        // leave out goes from it too: it may hold what an earlier run, before
        // a pattern was added, copied.
        const auto rules = target_excludes(target, source).args;
        cmd.args.insert(cmd.args.end(), rules.begin(), rules.end());
        if (into_existing && !rules.empty()) cmd.args.emplace_back("--delete-excluded");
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

std::vector<std::string> progress_args(bool on) {
    if (!on) return {};
    return {"--stats=1s", "--stats-one-line", "--stats-log-level=NOTICE"};
}

std::vector<RcloneCommand> with_progress(std::vector<RcloneCommand> plan, bool on) {
    const auto shown = progress_args(on);
    for (RcloneCommand& cmd : plan) {
        const bool transfer =
            !cmd.args.empty() && (cmd.args[0] == "copy" || cmd.args[0] == "copyto" || cmd.args[0] == "sync");
        if (transfer) cmd.args.insert(cmd.args.begin() + 1, shown.begin(), shown.end());
    }
    return plan;
}

bool snapshot_name_taken(const RemoteListing& listing, const std::string& name) {
    return std::find(listing.folders.begin(), listing.folders.end(), name) != listing.folders.end() ||
           std::any_of(listing.markers.begin(), listing.markers.end(),
                       [&](const MarkerEntry& m) { return m.name == name; });
}

std::optional<std::string> newest_complete(const RemoteListing& listing) {
    // Folders that still have a marker are not in `folders`.
    std::optional<std::string> newest;
    for (const auto& folder : listing.folders) {
        if (snapshots::is_snapshot_name(folder) && (!newest || folder > *newest)) newest = folder;
    }
    return newest;
}

std::optional<std::string> interrupted_to_resume(const RemoteListing& listing,
                                                 const std::optional<Features>& features) {
    if (!resumes_interrupted(features)) return std::nullopt;
    std::optional<std::string> newest;
    for (const auto& marker : listing.markers) {
        if (marker.has_folder && (!newest || marker.name > *newest)) newest = marker.name;
    }
    return newest;
}

bool needs_features(const RemoteListing& listing) {
    return newest_complete(listing) || std::any_of(listing.markers.begin(), listing.markers.end(),
                                                   [](const MarkerEntry& m) { return m.has_folder; });
}

std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run,
                                       const RemoteListing& listing) {
    std::optional<Features> features;
    if (needs_features(listing)) features = destination_features(target);
    return plan_backup(target, snapshot, dry_run, listing, features);
}

std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run,
                                       const RemoteListing& listing, const std::optional<Features>& features) {
    std::optional<std::string> previous = newest_complete(listing);
    if (!reuses_previous(features)) previous.reset();
    const std::optional<std::string> resumed = dry_run ? std::nullopt : interrupted_to_resume(listing, features);

    std::vector<RcloneCommand> plan;
    // The marker is written with the run's lease as its text (rclone reads it from standard input).
    if (!dry_run) plan.push_back(RcloneCommand{"rclone", {"rcat", marker_path(target, snapshot)}});
    if (resumed) {
        // Under the new marker the interrupted snapshot becomes the new one
        // (a server-side rename); its own marker then marks nothing.
        plan.push_back(
            RcloneCommand{"rclone", {"moveto", snapshot_path(target, *resumed), snapshot_path(target, snapshot)}});
        plan.push_back(RcloneCommand{"rclone", {"deletefile", marker_path(target, *resumed)}});
    }
    // A source an exclude pattern matches as a whole is not copied at all.
    for (const auto& source : target.sources)
        if (!source_left_out(target, source))
            plan.push_back(copy_command(target, source, snapshot, previous, dry_run, resumed.has_value()));
    // A file rewritten with the same size and time as the copy compared
    // with (within the time's precision) was taken as unchanged; the files
    // modified while the backup that made that copy ran are copied again.
    if (const auto since = snapshots::racy_since(previous, resumed); since && !dry_run) {
        const bool by_hash = features && !features->hashes.empty();
        const auto again = racy_copy_commands(target, snapshot, *since, by_hash);
        plan.insert(plan.end(), again.begin(), again.end());
    }
    if (!dry_run) plan.push_back(RcloneCommand{"rclone", {"deletefile", marker_path(target, snapshot)}});
    return plan;
}

}  // namespace quorvel::rclone
