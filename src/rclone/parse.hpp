#pragma once
// Readers of rclone's output, kept pure so they are tested on plain strings.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rclone/rclone.hpp"
#include "snapshots/content.hpp"

namespace quorvel::rclone {

// Output of `rclone lsf {root}`: folders end in "/", markers are
// "{snapshot}.incomplete" files. Folders with a marker are left out of
// `folders`; only markers whose name is a snapshot name are kept.
RemoteListing parse_listing(std::string_view lsf_stdout);

// The rclone arguments that list the target's snapshot root. An encrypted
// target lists the crypt remote's root two levels deep at debug level, so
// that names its passphrase cannot decrypt show.
std::vector<std::string> listing_command(const config::Target& target);
// The listing from that call's exit code and output: "directory not found"
// (exit 3) is a destination without snapshots; names the passphrase cannot
// decrypt, and any other failure, are errors with the reason.
Result<RemoteListing> read_listing(const config::Target& target, int exit_code, std::string_view out,
                                   std::string_view err);

// Nothing when the text is not a JSON object.
std::optional<Features> parse_features(std::string_view json_text);

// rclone can tell a changed file from an unchanged one of the same size on
// the destination: it shares a hash with the local side (which has every
// hash type), or it keeps modification times. Without either it compares
// sizes alone.
bool tells_changes_apart(const Features& features);
// The previous snapshot may serve as the source of server-side copies
// (--copy-dest): the remote copies server-side and tells changes apart.
// Otherwise a changed file of the same size would be taken from the old
// snapshot unchanged.
bool reuses_previous(const std::optional<Features>& features);
// The newest interrupted snapshot may be renamed to the new snapshot and
// completed in place: the remote renames folders server-side and tells
// changes apart (else a file that changed since would be kept stale).
bool resumes_interrupted(const std::optional<Features>& features);

// The reason of a failed rclone call for a message: the last line of its
// standard error that reports an error ("ERROR" or "Failed"), without the
// time stamp, or else its last non-empty line; "" for no output.
std::string failure_reason(std::string_view rclone_stderr);
// The last line of rclone's standard error that reports an error, without
// the time stamp; nothing when none does (also when a retry then succeeded,
// the error of the failed attempt is given).
std::optional<std::string> reported_error(std::string_view rclone_stderr);

// The entries of one copy that rclone could not read on the source side
// (opening a file or folder failed, a file kept changing while it was copied,
// a file named like rclone's stored link "*.rclonelink" that is none), by
// their names relative to the copied source, each once, from the last
// attempt. Nothing when any error is of another kind (the destination, the
// connection, a read error of the disk) or none names an entry: then the
// copy failed.
std::optional<std::vector<std::string>> unreadable_entries(std::string_view rclone_stderr);

// An INFO line (rclone -v writes one for every file it copies or deletes).
// None of the readers here looks at them, so a copy of millions of files
// need not keep them.
bool informational(std::string_view line);

// "ERROR : PATH: SetModTime is not supported": a remote that keeps no folder
// times (FTP) could not take one. The copy is complete all the same; it is
// no error of the run, and never a failure's reason.
bool folder_time_unkept(std::string_view line);

// Entries a copy left out, from rclone's NOTICE lines: special files (FIFOs,
// sockets, devices: "Can't transfer non file/directory") and symbolic links
// ("Can't follow symlink", only without --links).
struct SkippedEntries {
    std::uint64_t special = 0;
    std::uint64_t links = 0;
    bool operator==(const SkippedEntries&) const = default;
};
SkippedEntries count_skipped(std::string_view rclone_stderr);

// A crypt listing at debug level (-vv) named entries it could not decrypt:
// they were written with another password or salt.
bool has_undecryptable_names(std::string_view rclone_stderr);

// The number right before the first usable "differences found" in rclone's
// check output, or nothing when no line gives one.
std::optional<std::uint64_t> parse_difference_count(std::string_view check_stderr);

// rclone's modification time ("2026-12-15T13:18:54.855546250Z", or with an
// offset such as "+01:00"), to the second; nothing when it is not that form.
std::optional<std::chrono::sys_seconds> parse_mod_time(std::string_view text);
// Turns a moment into the local "%Y-%m-%d %H:%M:%S" text of an entry.
using LocalTimeText = std::function<std::string(std::chrono::sys_seconds)>;
// The entries of `rclone lsjson --links` output, paths as rclone gives them
// (relative to the listed folder). A file shown with the ".rclonelink" suffix
// is a symbolic link: its entry has the link's name without the suffix and
// the length of its target as size. Folders have size 0. Anything that is
// not such a listing is an error.
Result<std::vector<snapshots::Entry>> parse_lsjson(std::string_view json_text, const LocalTimeText& local_time);

}  // namespace quorvel::rclone
