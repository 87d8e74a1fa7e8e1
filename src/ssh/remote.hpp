#pragma once
// Remote shell command texts for an ssh target, and snapshot finalisation.
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::ssh {

// The listing's entry between the names and the target of `latest`; no
// name can hold a "/".
inline constexpr std::string_view k_listing_latest_marker = "/latest";

// The folder, beside each file of a work folder, where rsync keeps what it
// had received of a file when the transfer was cut off (--partial-dir), so
// that the run that resumes the work folder sends only the rest. rsync
// itself leaves folders of this name out of what it sends and deletes;
// finalisation removes any that are left, so no snapshot holds one.
inline constexpr std::string_view k_partial_folder = ".quorvel-partial";
// rsync's rule that leaves these folders out of a listing, a comparison or
// a restore.
inline constexpr std::string_view k_partial_exclude = "--exclude=.quorvel-partial/";

std::string shell_quote(const std::string& text);
std::string snapshot_base(const config::Target& target);
std::string destination_check_command(const config::Target& target);
// Lists the target's folder: the name of each entry that is not hidden and
// of each leftover of a deletion (".deleting-*"), then
// "/latest" and the target of the `latest` link when there is one, each
// followed by a NUL byte. A folder that does not exist yet lists as nothing
// (status 0); any other failure has a non-zero status and its reason on
// standard error.
std::string listing_command(const config::Target& target);
// The hidden name a snapshot is renamed to when its deletion begins, in the
// target's folder: ".deleting-{snapshot}". Listings leave hidden names out, so
// a snapshot whose deletion is cut off (the connection lost, rm killed or
// failing) never shows half deleted; the next prune removes what is left.
inline constexpr std::string_view k_deleting_prefix = ".deleting-";
// Deletes these snapshots: each is first renamed out of the set (one rename,
// in the same folder), then the renamed folders are removed, then the
// leftovers of earlier deletions (snapshot names, each found as
// ".deleting-{name}"). A snapshot that is already gone was taken by another
// deleter and is no failure. Status 0 when all went; k_delete_not_moved when
// a snapshot could not be renamed (it stays complete under its name);
// k_delete_not_removed when a renamed one could not be removed completely;
// k_delete_leftovers_stay when only leftovers of earlier deletions could not.
// The reasons are on standard error.
std::string delete_command(const config::Target& target, const std::vector<std::string>& snapshots,
                           const std::vector<std::string>& leftovers);
inline constexpr int k_delete_not_moved = 3;
inline constexpr int k_delete_not_removed = 4;
inline constexpr int k_delete_leftovers_stay = 5;
// Removes these paths (each quoted) and everything below them.
std::string remove_command(const std::vector<std::string>& paths);
// clear_partials: the work folder may hold folders of partial files (it was
// resumed, or rsync reported files it could not send); they are removed first.
// Only while the work folder's lease is the run `run_id`'s (status 5
// otherwise); the lease goes before the folder becomes the snapshot. Other
// work folders are left as they are: they may be other runs' work.
std::string finalize_command(const config::Target& target, const std::string& timestamp, bool clear_partials,
                             const std::string& run_id);
inline constexpr int k_finalize_not_ours = 5;
// Restoring from `folder` (a snapshot folder): the given paths, relative to
// it, that are not there (a link counts as there, even a broken one), and the
// names of all its entries (hidden ones included). Each name is printed
// followed by a NUL byte; a folder that cannot be entered gives status 3.
std::string missing_paths_command(const std::string& folder, const std::vector<std::string>& paths);
std::string entry_names_command(const std::string& folder);
// Prints the server's machine identity (/etc/machine-id), which tells whether
// a loopback address reaches this very machine or a tunnel to another one.
std::string machine_id_command();
// The names of such an output.
std::vector<std::string> nul_separated(std::string_view output);
Status finalize_snapshot(const config::Target& target, const std::string& timestamp, bool clear_partials,
                         const std::string& run_id);

}  // namespace quorvel::ssh
