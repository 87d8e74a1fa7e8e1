#pragma once
// Remote commands around the work folders (".incomplete-{timestamp}") of an
// ssh target's backups and the lease file in each, which says whose backup
// is writing it (see snapshots/lease.hpp). Every command takes names and
// lease texts as given and quotes them; deciding which folder is whose is
// the caller's.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"

namespace quorvel::ssh {

// The lease file inside a work folder, and the name it is written under
// before it replaces the old one (so a reader never sees half a lease).
// rsync leaves both out of what it sends and deletes.
inline constexpr std::string_view k_lease_file = ".quorvel-lease";
inline constexpr std::string_view k_lease_file_new = ".quorvel-lease.new";

// A work folder found on the destination.
struct WorkEntry {
    std::string name;       // ".incomplete-…"
    bool is_folder = true;  // a folder, not a link or a file
    std::string lease;      // its lease file's text without the last line break; "" when it has none
};

// Lists the target's work folders: for each, its name, "d" (folder) or "o"
// (anything else) and its lease text, each followed by a NUL byte. A target
// folder that exists but cannot be looked into is an error (status 1).
std::string list_work_command(const config::Target& target);
std::vector<WorkEntry> parse_work_listing(std::string_view output);
// The same, then where `latest` points (exactly as stored, nothing when
// there is no link) followed by a NUL byte; when there is no work folder at
// all it also starts the run's own (see start_work_command): the usual case
// costs one session, and the transfer's reference is read in it.
std::string scan_or_start_work_command(const config::Target& target, const std::string& timestamp,
                                       const std::string& lease);
struct WorkScan {
    std::vector<WorkEntry> entries;
    std::optional<std::string> latest;
};
// Nothing when the output is not what that command prints.
std::optional<WorkScan> parse_work_scan(std::string_view output);

// Removes each entry, a folder only while its lease text is still the one
// listed (its backup did not come back meanwhile).
std::string remove_work_command(const config::Target& target, const std::vector<WorkEntry>& entries);
// Removes `removed` (as above), then makes `.incomplete-{timestamp}` the
// run's work folder: `take_over` renamed to it when its lease is still the
// one listed, else a new folder; then writes the lease into it. When the
// folder was taken over, prints its old name on a line, then the names of
// its entries, each followed by a NUL byte. Status 4 when that name is
// already another run's (two runs started in the same second).
std::string start_work_command(const config::Target& target, const std::string& timestamp, const std::string& lease,
                               const std::vector<WorkEntry>& removed, const std::optional<WorkEntry>& take_over);
inline constexpr int k_work_name_taken = 4;
// Rewrites the lease of the run `run_id` in its work folder; status 4 when
// the lease there is not that run's any more (or the folder is gone).
std::string renew_lease_command(const config::Target& target, const std::string& timestamp, const std::string& run_id,
                                const std::string& lease);
inline constexpr int k_lease_lost = 4;
// Removes the run's lease (a failed run's folder is then anyone's to resume
// at once); nothing when it is not the run's.
std::string release_lease_command(const config::Target& target, const std::string& timestamp,
                                  const std::string& run_id);
// A shell test that the lease in the folder `work` (quoted) is the run's.
std::string lease_is_runs_test(const std::string& quoted_work, const std::string& run_id);

}  // namespace quorvel::ssh
