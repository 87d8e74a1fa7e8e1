// `ls`: what one snapshot of a target holds, newest snapshot by default.
// Read-only on the destination, so it takes no lock: a backup or prune that
// runs meanwhile may add a snapshot or delete the one being listed, which
// then lists as missing.
#include "config/config.hpp"
#include "config/secrets.hpp"
#include "destination/destination.hpp"
#include "main/commands.hpp"
#include "main/given_path.hpp"
#include "main/json_output.hpp"
#include "main/ls_output.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"
#include "services/history_read.hpp"
#include "snapshots/content.hpp"
#include "snapshots/content_paths.hpp"

namespace quorvel::commands {

Status ls_command(const std::string& config_path, const cli::Ls& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    const config::Target* configured = find_target(*config, cmd.target);
    if (!configured) return fail(no_target_error(*config, cmd.target));
    // Where the sources land needs no contact: taken before the secrets.
    auto path = snapshot_path_of(*destination::open(*configured), cmd.path);
    if (!path) return fail(std::move(path.error()));
    auto target = config::resolve_secrets(*configured);
    if (!target) return fail(std::move(target.error()));

    const auto destination = destination::open(*target);
    auto listing = destination->list_snapshots();
    if (!listing) return fail(std::move(listing.error()));
    if (snapshots::wants_most_recent(cmd.snapshot))
        listing->recorded = services::recorded_snapshot(config_path, target->name);
    auto snapshot = snapshots::pick_snapshot(*listing, cmd.snapshot, target->name);
    if (!snapshot) return fail(std::move(snapshot.error()));

    const snapshots::ListRequest request{*snapshot, *path, cmd.recursive};
    auto entries = destination->list_files(request);
    if (!entries) return fail(std::move(entries.error()));
    snapshots::sort_entries(*entries);

    if (cmd.json) {
        print_json(ls_document(target->name, request, *entries));
        return {};
    }
    out::line("Snapshot " + request.snapshot + " of " + target->name + " (" + destination->label() + ")" +
              (request.path.empty() ? "" : ", " + request.path) + ":");
    if (entries->empty()) out::line("(empty)");
    for (const snapshots::Entry& e : *entries) out::line(entry_line(e));
    return {};
}

}  // namespace quorvel::commands
