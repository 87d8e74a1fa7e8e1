// `ls`: what one snapshot of a target holds, newest snapshot by default.
// Read-only on the destination, so it takes no lock: a backup or prune that
// runs meanwhile may add a snapshot or delete the one being listed, which
// then lists as missing.
#include "config/config.hpp"
#include "main/commands.hpp"
#include "main/json_output.hpp"
#include "main/label.hpp"
#include "main/ls_output.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"
#include "rclone/rclone.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/content.hpp"
#include "snapshots/content_paths.hpp"
#include "snapshots/discovery.hpp"

namespace quorvel::commands {

namespace {

Result<std::vector<snapshots::Entry>> list_files(const config::Target& target, const snapshots::ListRequest& request) {
    if (target.backend == config::Backend::Ssh) return rsync::list_files(target, request);
    return rclone::list_files(target, request);
}

}  // namespace

Status ls_command(const std::string& config_path, const cli::Ls& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    const config::Target* target = find_target(*config, cmd.target);
    if (!target) return fail("no target named '" + cmd.target + "'");
    auto path = snapshots::content_path(cmd.path);
    if (!path) return fail(std::move(path.error()));

    auto listing = snapshots::read_destination(*target);
    if (!listing) return fail(std::move(listing.error()));
    auto snapshot = snapshots::pick_snapshot(*listing, cmd.snapshot, target->name);
    if (!snapshot) return fail(std::move(snapshot.error()));

    const snapshots::ListRequest request{*snapshot, *path, cmd.recursive};
    auto entries = list_files(*target, request);
    if (!entries) return fail(std::move(entries.error()));
    snapshots::sort_entries(*entries);

    if (cmd.json) {
        print_json(ls_document(target->name, request, *entries));
        return {};
    }
    out::line("Snapshot " + request.snapshot + " of " + target->name + " (" + destination_label(*target) + ")" +
              (request.path.empty() ? "" : ", " + request.path) + ":");
    if (entries->empty()) out::line("(empty)");
    for (const snapshots::Entry& e : *entries) out::line(entry_line(e));
    return {};
}

}  // namespace quorvel::commands
