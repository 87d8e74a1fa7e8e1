#pragma once
// Snapshot backup and verification of ssh targets with rsync.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "snapshots/content.hpp"
#include "snapshots/unreadable.hpp"

namespace quorvel::rsync {

std::string to_rsync_path(const std::string& path);

// A source as rsync is given it (home expanded, drive paths converted), and
// whether it is a symbolic link to a folder.
struct LocalSource {
    std::string path;
    bool folder_link = false;
};
struct SourceArguments {
    bool relative = false;  // rsync needs --relative for these paths
    std::vector<std::string> paths;
};
// The source arguments of rsync. Without folder links they are the paths as
// given; with one, every source takes the "/./" form of --relative (links to
// folders with a trailing "/" so that rsync copies their content), which
// keeps each source's place in the snapshot.
SourceArguments source_arguments(const std::vector<LocalSource>& sources);
// The same source in rsync's relative form: the part after "/./" is what
// rsync recreates under the destination folder.
std::string relative_form(const LocalSource& source);
// The name a source has at the top of a snapshot: its last component, or ""
// for a source ending in "/" (and the root), whose entries go there.
std::string stored_name(const std::string& source);
// The target's sources, looked up on this machine.
std::vector<LocalSource> local_sources(const config::Target& target);

// The entry names a source puts at the top of a snapshot: its own name, or
// for a source ending in "/" the names of its entries.
struct SourceEntries {
    std::string source;
    std::vector<std::string> names;
};
// The message for the first name that two sources (or one source twice)
// would put at the top of a snapshot; none when every name is unique.
std::optional<std::string> top_level_collision(const std::vector<SourceEntries>& sources);
// The same check on this machine's folders, before anything is transferred.
Status check_top_level_names(const config::Target& target);
// Every name the sources put at the top of a snapshot; nothing when some
// source's names cannot be told from here.
std::optional<std::vector<std::string>> top_level_names(const config::Target& target);
// The entries at the top of a work folder about to be resumed that no source
// puts there any more (a source taken out of the configuration since); a
// folder of partial files (ssh::k_partial_folder) belongs to the file sources.
std::vector<std::string> entries_of_no_source(const std::vector<std::string>& present,
                                              const std::vector<std::string>& expected);
// rsync's live progress of a whole transfer (`--progress`): one line that
// rsync rewrites in place, with the bytes sent, the percentage, the rate and
// the files still to check ("to-chk"). Nothing when off, so that a command
// line without progress is the same as before. For every rsync transfer
// that the user waits on (backup, restore).
std::vector<std::string> progress_args(bool on);
// What the backup's rsync keeps: -a, with ACLs and extended attributes
// (-aAX) unless the target's keep_acls_xattrs is false. A restore always
// asks for -aAX: it gives back whatever the snapshot holds.
std::string archive_flags(const config::Target& target);
// progress: adds progress_args(true) after rsync's own output options. An
// empty link_reference (the first snapshot) gives no --link-dest.
std::vector<std::string> rsync_args(const config::Target& target, const std::string& remote_folder,
                                    const std::string& link_reference, bool dry_run, bool progress = false);
// Gives the new snapshot's name, and the source files that could not be
// read (rsync exit 23 caused by them alone): the snapshot holds everything
// else. The caller has checked the sources (snapshots::check_sources) before.
// progress: rsync shows live progress.
Result<snapshots::Made> rsync_backup(const config::Target& target, bool dry_run, bool progress = false);

// The source files and folders named in rsync's standard error as not
// readable ("send_files failed to open", "opendir … failed"), in their
// local form, and how many of them are files. Nothing when some error line
// is about anything else (the destination, the connection, a read error of
// the disk, attributes) or no line names a source: then the run failed.
struct UnreadableSources {
    std::vector<std::string> names;
    std::size_t files = 0;
};
std::optional<UnreadableSources> unreadable_sources(std::string_view rsync_stderr);
// The regular files of "Number of files: N (reg: R, …)" in --stats output;
// nothing when the output has no such line.
std::optional<std::uint64_t> regular_files_listed(std::string_view rsync_stdout);

// The racy files (see snapshots/racy.hpp) of the sources: the regular files
// modified at or after `since`, each as a line of rsync's --files-from list
// relative to "/" (see files_from_line). Folders that cannot be read are
// passed over: the backup itself reports them.
std::vector<std::string> racy_files(const std::vector<LocalSource>& sources, std::chrono::sys_seconds since);
// The --files-from line of the file at `relative` (empty: the source itself)
// under an absolute source: its relative form without the leading "/" and
// the path, so that rsync puts it where the backup put it.
std::string files_from_line(const LocalSource& source, const std::string& relative);
// Compares the files listed on standard input (NUL-separated --files-from
// lines) with their copies in the work folder by content, sending those that
// differ; never through --inplace, so a copy hard-linked with an older
// snapshot is replaced, not changed.
std::vector<std::string> racy_check_args(const config::Target& target, const std::string& remote_folder);
// The racy pass after the transfer into `remote_folder`; false when there
// were no racy files.
Result<bool> recheck_racy_files(const config::Target& target, const std::string& remote_folder,
                                std::chrono::sys_seconds since);

std::vector<std::string> rsync_check_args(const config::Target& target, const std::string& snapshot);
// Number of differing paths (one "    differs: {path}" line printed per path).
Result<std::uint64_t> rsync_check(const config::Target& target, const std::string& snapshot);
// The paths of rsync's itemized output that would be sent or received (lines
// beginning with '<' or '>'); each is the last white-space-separated word.
std::vector<std::string> itemized_differences(std::string_view itemized_output);

// `ls` of an ssh target: `rsync --list-only` of the snapshot through the
// backup's remote shell (see list_files.cpp).
// A remote path with every wildcard character escaped for the remote rsync,
// which expands wildcards in the paths it is given under --protect-args.
std::string glob_escaped(std::string_view remote_path);
std::vector<std::string> list_files_args(const config::Target& target, const snapshots::ListRequest& request);
// One entry per line of rsync's listing, with the names as rsync gives them
// (relative to the listed folder's parent, "\#ooo" escapes decoded, links
// without " -> {target}"); any other line is an error.
Result<std::vector<snapshots::Entry>> parse_list_only(std::string_view output);
// The entries of the request's path, with their paths from the snapshot root;
// a path that is not in the snapshot is an error.
Result<std::vector<snapshots::Entry>> list_files(const config::Target& target, const snapshots::ListRequest& request);

}  // namespace quorvel::rsync
