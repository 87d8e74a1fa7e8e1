// Finding the complete snapshots of a target: a remote `ls` for ssh targets,
// the rclone folder listing otherwise; then only real snapshot names, newest
// first.
#include "snapshots/discovery.hpp"

#include <algorithm>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/naming.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::snapshots {

namespace {

Result<std::vector<std::string>> ssh_candidates(const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, ssh::listing_command(target)), platform::collected());
    if (!done) return fail(std::move(done.error()).wrap("could not start ssh"));
    if (!done->status.success()) {
        return fail("ssh failed (exit " + std::to_string(done->status.display_code()) +
                    "): " + text::decode_trimmed(done->err));
    }
    return listing_candidates(text::decode_lossy(done->out));
}

}  // namespace

std::vector<std::string> listing_candidates(std::string_view listing_output) {
    std::vector<std::string> names;
    for (const std::string& line : text::split_lines(listing_output)) names.emplace_back(text::trim(line));
    return names;
}

std::vector<std::string> order_snapshots(std::vector<std::string> candidates) {
    std::erase_if(candidates, [](const std::string& name) { return !is_snapshot_name(name); });
    // std::string compares as unsigned bytes: plain byte-wise order.
    std::sort(candidates.begin(), candidates.end());
    std::reverse(candidates.begin(), candidates.end());
    return candidates;
}

Result<std::vector<std::string>> list_snapshots(const config::Target& target) {
    auto candidates =
        target.backend == config::Backend::Ssh ? ssh_candidates(target) : rclone::list_snapshot_folders(target);
    if (!candidates) return fail(std::move(candidates.error()));
    return order_snapshots(std::move(*candidates));
}

}  // namespace quorvel::snapshots
