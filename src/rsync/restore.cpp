// Restoring from a snapshot of an ssh target: one remote command finds the
// entries to copy (and any path that is not there), then one rsync pulls
// them into the destination folder. rsync writes each file under a temporary
// name and renames it when complete, so a stopped restore leaves no partly
// written file under a final name.
#include "rsync/restore.hpp"
#include <optional>
#include <string_view>
#include <utility>

#include "platform/child_errors.hpp"
#include "platform/files.hpp"
#include "platform/kept_folders.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::rsync {

namespace {

bool restores_everything(const snapshots::RestoreRequest& request) {
    if (request.paths.empty()) return true;
    for (const auto& path : request.paths)
        if (path.empty()) return true;
    return false;
}

// The names to give rsync: the snapshot's entries for all of it, else the
// paths asked for, each of which must be in the snapshot.
Result<std::vector<std::string>> entries_to_copy(const config::Target& target,
                                                 const snapshots::RestoreRequest& request) {
    const std::string folder = ssh::snapshot_base(target) + "/" + request.snapshot;
    const bool everything = restores_everything(request);
    const std::string command =
        everything ? ssh::entry_names_command(folder) : ssh::missing_paths_command(folder, request.paths);
    auto done = platform::started(platform::run(ssh::ssh_command(target, command), platform::collected()), "ssh");
    if (!done) return fail(std::move(done.error()));
    if (!done->status.success()) {
        return fail(platform::child_failure("could not read snapshot " + request.snapshot +
                                                " on the destination (ssh exit " +
                                                std::to_string(done->status.display_code()) + ")",
                                            *done));
    }
    std::vector<std::string> names = ssh::nul_separated(done->out);
    if (everything) return names;
    if (!names.empty()) return fail(snapshots::missing_path(names.front(), request.snapshot));
    return request.paths;
}

}  // namespace

Result<snapshots::RestoreCounts> restore(const config::Target& target, const snapshots::RestoreRequest& request) {
    auto entries = entries_to_copy(target, request);
    if (!entries) return fail(std::move(entries.error()));
    if (entries->empty()) return snapshots::RestoreCounts{};
    // rsync writes every file under a temporary name in the staging folder
    // and renames it into place when complete (see restore_args).
    const std::string staging = snapshots::restore_staging_folder(target.name, request.to);
    std::optional<platform::TemporaryFolder> remove_staging;
    // rsync gives every folder it copies the snapshot's mode, owner and
    // times, also one that was already there; unless the restore overwrites,
    // those get theirs back after it, as existing files are kept.
    std::optional<platform::KeptFolders> existing;
    if (!request.dry_run) {
        if (!request.overwrite) existing = platform::KeptFolders::record(request.to, *entries);
        if (auto removed = platform::remove_tree(staging); !removed)
            return fail(
                std::move(removed.error()).wrap("could not remove " + staging + ", left by an earlier restore"));
        if (auto made = platform::create_folders(staging, platform::Access::OwnerOnly); !made)
            return fail(std::move(made.error()).wrap("could not create " + staging));
        remove_staging.emplace(staging);
    }

    const auto args = restore_args(target, request);
    out::line("$ " + text::display_command("rsync", args));
    platform::Streams streams;
    streams.in = platform::Input::Bytes;
    streams.in_bytes = files_from(*entries);
    // With live progress rsync's output is shown as it comes and still read
    // afterwards; without, its messages are shown when it ends.
    if (request.progress) streams.out = streams.err = platform::Output::Tee;
    // Without live progress rsync's lines are read as they come and let go:
    // one per file restored.
    RestoreLines lines(request.dry_run);
    if (!request.progress) {
        streams.out_kept = [&lines](std::string_view line) {
            if (!line.empty()) lines.add(line);
            return false;
        };
    }
    auto done = platform::started(platform::run(platform::Command{"rsync", args, ssh::ssh_secret_env(target)}, streams),
                                  "rsync — is it installed?");
    if (!done) return fail(std::move(done.error()));
    if (!request.progress) out::err_lines(text::split_lines(text::decode_lossy(done->err)));
    if (const int sig = platform::stop_requested(); sig != 0)
        return fail("stopped by signal " + std::to_string(sig) + " — files not yet complete were not restored");

    if (existing) platform::give_back_or_warn(*existing);
    const int code = done->status.display_code();
    if (!done->status.success() && code != 23 && code != 24)
        return fail("rsync failed (exit " + std::to_string(code) + ")");
    const RestoreOutcome outcome =
        request.progress ? read_restore_output(done->out, done->err, code) : std::move(lines).finish(done->err, code);
    if (request.dry_run)
        for (const auto& path : outcome.restored_paths) out::line("    " + text::decode_lossy(path));
    return outcome.counts;
}

}  // namespace quorvel::rsync
