#pragma once
// Restoring files of an rclone or ftp target's snapshot with rclone.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/content.hpp"

namespace quorvel::rclone {

// The copy of one path of the snapshot ("" for all of it) into `into`, where
// it keeps its place below the snapshot root: `copy` for a folder (links and
// empty folders kept), `copyto` for a file. Outside a dry run `into` is
// written with links off, so links arrive as ".rclonelink" files. A dry run logs at debug level,
// where rclone names the files it would skip. With the request's progress,
// progress_args right after the verb.
RcloneCommand restore_copy_command(const config::Target& target, const snapshots::RestoreRequest& request,
                                   const std::string& path, bool folder, const std::string& into);

// What a restore's rclone output says: files that failed (named in "Failed to
// copy" lines, each once however often rclone retried), and in a dry run the
// files it would copy and those it would skip because they exist.
struct CopyReport {
    std::vector<std::string> would_copy;
    std::uint64_t would_skip = 0;
    std::vector<std::string> failed;
};
CopyReport read_copy_report(std::string_view rclone_stderr);

// What the snapshot's listing says each file of a restore must be, and the
// files rclone gave up on; paths relative to the snapshot root, in rclone's
// listing form (see names.hpp). A file is only moved into place when it is
// complete.
struct StagedChecks {
    std::map<std::string, std::uint64_t> sizes;  // files, and links (the length of their target)
    std::set<std::string> failed;                // named by rclone in a copy that ended in failure
};

// The path below the snapshot root of a file rclone named while copying
// `item` ("" for the whole snapshot): a folder's copy names its files below
// it, a single file's copy is that file.
std::string path_in_snapshot(const std::string& item, bool folder, const std::string& logged);

// Moves every file of `staging` to the same place below `to`: an existing
// file is kept (counted as skipped) unless `overwrite`. A file that rclone
// gave up on, or whose size is not the one the listing gives, is never moved
// and is counted as failed (once, whatever else is said about it); a file the
// listing does not name (it gives some names in another form) is moved as it
// is. A file rclone gave up on that is not in the staging folder at all is
// counted as failed too. Folders are made as
// needed (mode 0700), then the files are moved, then the links are made from
// their ".rclonelink" files, all without going through any link below `to`.
// A folder of `to` that is a link is refused with everything below it, or
// with `overwrite` the link itself is replaced by a folder; a link whose
// name the snapshot also holds as a folder or file is refused. Failures are
// counted and named on standard error.
snapshots::RestoreCounts move_into_place(const std::string& staging, const std::string& to, bool overwrite,
                                         const StagedChecks& checks);

Result<snapshots::RestoreCounts> restore(const config::Target& target, const snapshots::RestoreRequest& request);

}  // namespace quorvel::rclone
