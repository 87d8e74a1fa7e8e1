#pragma once
// Backup, listing, deletion and verification of rclone and ftp targets.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "rclone/exclude_rules.hpp"
#include "snapshots/content.hpp"
#include "snapshots/unreadable.hpp"

namespace quorvel::rclone {

struct MarkerEntry {
    std::string name;
    bool has_folder = false;
};
struct RemoteListing {
    std::vector<std::string> folders;
    std::vector<MarkerEntry> markers;
};

// What `rclone backend features {remote}` says about a remote.
struct Features {
    bool copy = false;                // server-side copy ("Features"."Copy" is true)
    std::vector<std::string> hashes;  // hash types the remote supports ("Hashes")
    bool dir_move = false;            // folders renamed server-side ("Features"."DirMove" is true)
    // Modification-time precision in nanoseconds ("Precision"); rclone gives
    // 100 years for a remote that keeps no modification times. Nothing when
    // the answer has none.
    std::optional<double> precision_ns;
};
// rclone's precision for "modification times not supported": 100 years.
inline constexpr double k_mod_time_not_supported_ns = 3153600000000000000.0;
// One rclone call as data: the program and its arguments in order.
struct RcloneCommand {
    std::string program = "rclone";
    std::vector<std::string> args;

    bool operator==(const RcloneCommand&) const = default;
};

Result<RemoteListing> list_remote(const config::Target& target);
Result<std::vector<std::string>> list_snapshot_folders(const config::Target& target);
Status purge_snapshot(const config::Target& target, const std::string& snapshot);
// Deletes a complete snapshot so that a deletion stopped half-way (the
// program killed, the connection lost) never leaves a partial snapshot that
// lists as complete: its marker is written first, then the folder is purged,
// then the marker goes. What a stopped deletion leaves is removed by a later
// clean-up like any interrupted snapshot.
Status delete_snapshot(const config::Target& target, const std::string& snapshot);
std::vector<std::string> clean_interrupted(const config::Target& target, const std::string& current);
// The same from a listing taken earlier under the target's lock, without
// listing again.
std::vector<std::string> clean_interrupted(const config::Target& target, const std::string& current,
                                           const RemoteListing& listing);

// Gives the new snapshot's name, and the source files that could not be read
// (see unreadable_entries): the snapshot holds everything else. progress: rclone's transfers show live
// progress (see progress_args), and rclone's messages are shown as they come.
// After a completed (not dry) run, `after` holds what the destination holds
// now, from the listing the backup read after its copies with its own marker
// removed, so that a prune under the same lock need not list again.
// `before`: the destination's listing taken just before under the same lock
// (the run's own check of it), used instead of listing again.
Result<snapshots::Made> backup_rclone(const config::Target& target, bool dry_run, bool progress,
                                      std::optional<RemoteListing>& after, std::optional<RemoteListing> before = {});
Result<std::uint64_t> check_snapshot_rclone(const config::Target& target, const std::string& snapshot);

// Name of a source's entry inside a snapshot: the last component of the
// home-expanded path, or "data" when it has none.
std::string source_folder_name(const std::string& source);
// The target's excludes for one source, as rclone filter options with the
// meaning rsync gives them (see exclude_rules.hpp).
SourceExcludes target_excludes(const config::Target& target, const std::string& source);
// An exclude pattern matches the source itself: nothing of it is copied,
// checked or kept.
bool source_left_out(const config::Target& target, const std::string& source);
// The copy (folder or missing path) or copyto (regular file) of one source.
// into_existing: the snapshot folder holds an interrupted snapshot being
// completed (`sync`, so that what the sources no longer have goes).
RcloneCommand copy_command(const config::Target& target, const std::string& source, const std::string& snapshot,
                           const std::optional<std::string>& previous, bool dry_run, bool into_existing = false);
// A moment as rclone reads it in --max-age (UTC, RFC 3339).
std::string rclone_time(std::chrono::sys_seconds moment);
// The copies that follow the transfer where it compared with an earlier copy
// by size and modification time: each source's files modified at or after
// `since` (all for sys_seconds::min()) copied again over what the transfer
// left, compared by hash (`by_hash`, a destination with a hash) or copied
// whatever their size and time. A file source not modified since is left out.
std::vector<RcloneCommand> racy_copy_commands(const config::Target& target, const std::string& snapshot,
                                              std::chrono::sys_seconds since, bool by_hash);
// rclone's live progress of a transfer (`--progress`): every second one
// statistics line among rclone's messages on standard error, such as
// "NOTICE:    10.1 MiB / 28.6 MiB, 35%, 10.0 MiB/s, ETA 1s", readable on a
// terminal and in a log alike. rclone's own full-screen display (-P) is not
// used: it moves rclone's messages (errors, skipped special files) to
// standard output and runs its redrawn lines together when standard output
// is not a terminal. Nothing when off, so that a command line without
// progress is the same as before. For every rclone transfer that the user
// waits on (backup, restore): add them right after the verb.
std::vector<std::string> progress_args(bool on);
// The plan with progress_args(on) right after the verb of each transfer
// (copy, copyto, sync); the other calls are unchanged.
std::vector<RcloneCommand> with_progress(std::vector<RcloneCommand> plan, bool on);
// The newest complete snapshot in the listing.
std::optional<std::string> newest_complete(const RemoteListing& listing);
// The newest interrupted snapshot that has a folder, when the destination
// allows completing it in place (see resumes_interrupted).
std::optional<std::string> interrupted_to_resume(const RemoteListing& listing, const std::optional<Features>& features);
// The entries (folders end in "/") at the top of a snapshot that no source
// of the target puts there: each source owns the entry of its
// source_folder_name.
std::vector<std::string> entries_of_no_source(const config::Target& target, const std::vector<std::string>& entries);
// Removes those entries from an interrupted snapshot about to be completed in
// place (one line each), so that it ends with the current sources only.
Status remove_entries_of_no_source(const config::Target& target, const std::string& snapshot);
// The plan depends on the destination's features: there is a previous
// snapshot or an interrupted one with a folder.
bool needs_features(const RemoteListing& listing);
// Marker, [interrupted snapshot renamed to the new one and its marker
// removed], one copy per source, marker removed (no markers and no rename in
// a dry run). Asks for the destination's features when needed.
std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run,
                                       const RemoteListing& listing);
// The same with the features already known (nothing: unknown).
std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run,
                                       const RemoteListing& listing, const std::optional<Features>& features);
// The destination may serve unchanged files from the previous snapshot
// server-side (see reuses_previous).
bool supports_server_copy(const config::Target& target);
// A snapshot of that name (complete or interrupted) is already on the destination.
bool snapshot_name_taken(const RemoteListing& listing, const std::string& name);

// `ls` of an rclone or ftp target (see list_files.cpp): the arguments that
// list one folder of a snapshot (every level below it with `recursive`), and
// the entries of the request's path with their paths from the snapshot root;
// a path that is not in the snapshot is an error.
std::vector<std::string> list_files_args(const std::string& remote_folder, bool recursive);
Result<std::vector<snapshots::Entry>> list_files(const config::Target& target, const snapshots::ListRequest& request);

}  // namespace quorvel::rclone
