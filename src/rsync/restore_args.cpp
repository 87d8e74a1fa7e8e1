// The rsync command line of a restore, built as data.
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "rsync/restore.hpp"
#include "rsync/rsync.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::rsync {

namespace {

// rsync ends with an error after this many seconds without any data moving
// (as the backup does).
constexpr const char* k_io_timeout = "--timeout=300";

}  // namespace

std::vector<std::string> restore_args(const config::Target& target, const snapshots::RestoreRequest& request) {
    // The names come from the standard input, NUL separated: the sending
    // side reads them literally (an argument would be matched as a wildcard
    // pattern there), and only they are copied, never the snapshot folder's
    // own attributes onto the destination folder.
    // A partial-file folder a backup could not remove is no content.
    std::vector<std::string> args = {"-aAX",
                                     "--recursive",
                                     "--from0",
                                     "--files-from=-",
                                     "--protect-args",
                                     k_io_timeout,
                                     std::string(ssh::k_partial_exclude),
                                     "--info=skip1"};
    // Live progress: rsync's total progress line among the itemized ones on
    // its standard output (read_restore_output leaves it out).
    const auto shown = progress_args(request.progress);
    args.insert(args.end(), shown.begin(), shown.end());
    // A login other than root stored every file as its own: those owners are
    // not the original ones and are not given back.
    if (target.user != "root") args.insert(args.end(), {"--no-owner", "--no-group"});
    args.emplace_back(request.overwrite ? "--ignore-times" : "--ignore-existing");
    // %b puts each line after its file has arrived.
    args.emplace_back("--out-format=%i %b %n");
    if (request.dry_run) {
        args.emplace_back("--dry-run");
    } else {
        // Files are written there and renamed into place when complete (the
        // folder is inside the destination folder: one file system). What a
        // killed restore leaves there goes with the folder next time.
        args.push_back("--temp-dir=" + snapshots::restore_staging_folder(target.name, request.to));
    }
    if (const auto limit = text::trim(target.bwlimit); !limit.empty())
        args.push_back("--bwlimit=" + std::string(limit));
    args.emplace_back("-e");
    args.push_back(ssh::rsync_remote_shell(target));
    args.emplace_back("--");
    args.push_back(target.user + "@" + target.host + ":" + ssh::snapshot_base(target) + "/" + request.snapshot + "/");
    args.push_back(platform::not_an_option(request.to) + "/");
    return args;
}

std::string files_from(const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        text += entry;
        text += '\0';
    }
    return text;
}

}  // namespace quorvel::rsync
