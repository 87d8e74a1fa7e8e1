// Comparing a snapshot of an ssh target with the current sources: rsync in
// dry-run mode with checksums, reading its itemized change list.
#include <cstdint>

#include "platform/child_errors.hpp"
#include "platform/environment.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::rsync {

namespace {

// The path of an itemized line: everything after the change flags and the
// one space that ends them (a name may hold spaces of its own, also at its
// ends).
std::string itemized_path(std::string_view line) {
    const auto space = line.find(' ');
    return space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
}

}  // namespace

std::vector<std::string> rsync_check_args(const config::Target& target, const std::string& snapshot) {
    // The backup never sends folders named like its partial-file folder
    // (rsync leaves them out): not a difference.
    std::vector<std::string> args = {
        "-aAX", "--dry-run", "--checksum", "--itemize-changes", "--protect-args", std::string(ssh::k_partial_exclude)};
    for (const std::string& pattern : target.exclude) args.push_back("--exclude=" + pattern);
    args.emplace_back("-e");
    args.push_back(ssh::rsync_remote_shell(target));
    const SourceArguments sources = source_arguments(local_sources(target));
    if (sources.relative) args.emplace_back("--relative");
    args.emplace_back("--");
    args.insert(args.end(), sources.paths.begin(), sources.paths.end());
    args.push_back(target.user + "@" + target.host + ":" + ssh::snapshot_base(target) + "/" + snapshot + "/");
    return args;
}

std::vector<std::string> itemized_differences(std::string_view itemized_output) {
    std::vector<std::string> paths;
    for (const std::string& line : text::split_lines(text::decode_lossy(itemized_output))) {
        if (line.empty()) continue;
        // '<' and '>' mark a file that would be sent or received; new folders,
        // attribute-only changes, messages and the summary are not differences.
        if (line.front() != '<' && line.front() != '>') continue;
        paths.push_back(itemized_path(line));
    }
    return paths;
}

Result<std::uint64_t> rsync_check(const config::Target& target, const std::string& snapshot) {
    const platform::Command command{"rsync", rsync_check_args(target, snapshot), ssh::ssh_secret_env(target)};
    auto done = platform::started(platform::run(command, platform::collected()), "rsync");
    if (!done) return fail(std::move(done.error()));

    const std::vector<std::string> paths = itemized_differences(done->out);
    for (const std::string& path : paths) out::line("    differs: " + path);
    if (paths.empty() && !done->status.success()) return fail(platform::child_failure("rsync verify failed", *done));
    return paths.size();
}

}  // namespace quorvel::rsync
