#pragma once
// Restoring files of an ssh target's snapshot with rsync.
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "snapshots/content.hpp"

namespace quorvel::rsync {

// rsync's arguments that copy the entries named on its standard input (NUL
// separated, relative to the snapshot folder) into the request's folder:
// what the backup keeps (-aAX; owners and groups only when the login is root,
// since only then did the backup keep them), existing files kept unless
// `overwrite` (which rewrites every file), one itemized line per entry, and
// rsync's total progress line with the request's progress.
std::vector<std::string> restore_args(const config::Target& target, const snapshots::RestoreRequest& request);
// The entries as rsync reads them from its standard input.
std::string files_from(const std::vector<std::string>& entries);

// What rsync's output says about a restore: files (and links) written, files
// kept because they existed, and files that failed (one per error line of
// rsync's; at least one when its status says some failed). rsync's live
// progress in `out` is neither counted nor taken for a name.
struct RestoreOutcome {
    snapshots::RestoreCounts counts;
    std::vector<std::string> restored_paths;  // as rsync names them, escapes decoded
};
RestoreOutcome read_restore_output(std::string_view out, std::string_view err, int exit_code);
// The same read one message line of the standard output at a time, as rsync
// writes them, so that the output of a restore of millions of files is never
// held: the counts, and the paths only when `keep_paths`.
class RestoreLines {
public:
    explicit RestoreLines(bool keep_paths) : keep_paths_(keep_paths) {}
    void add(std::string_view line);
    // The outcome, with rsync's standard error and exit status.
    RestoreOutcome finish(std::string_view err, int exit_code) &&;

private:
    bool keep_paths_;
    RestoreOutcome outcome_;
};
// rsync's standard output as its message lines, without the progress reports
// of --info=progress2 (which may run straight into the next message) and
// without empty lines.
std::vector<std::string> message_lines(std::string_view out);

// Restores the request's paths of an ssh target's snapshot. The snapshot is
// known to exist; a path that is not in it is an error before anything is
// written.
Result<snapshots::RestoreCounts> restore(const config::Target& target, const snapshots::RestoreRequest& request);

}  // namespace quorvel::rsync
