/*
 * Guards a run, and reports in `verify`, against a destination that lists none of the snapshots
 * the history beside the configuration says were made. The run form and the `verify` form judge in
 * the same order: the backend's older-location check first, then the history count, then a
 * listing.
 */
#include "destination/earlier_snapshots.hpp"

#include "platform/output.hpp"
#include "services/history_read.hpp"

namespace quorvel::destination {

std::string none_shown_message(std::size_t made_before) {
    return "the destination shows none of the " + std::to_string(made_before) +
           " snapshots made before — is the disk mounted? (to start afresh there on purpose: quorvel run --fresh)";
}

std::size_t snapshots_made_before(const std::string& config_path, const std::string& target) {
    auto history = services::read_history(config_path);
    if (!history) {
        out::err_line("  warning: " + history.error().chain());
        return 0;
    }
    const auto seen = history->find(target);
    // A target the history has no entry for counts as zero backups made.
    return seen == history->end() ? 0 : seen->second.backups;
}

Status check_earlier_snapshots(const std::string& config_path, Destination& destination) {
    // Checked before the history is read, so its more specific error wins over the plain "none
    // shown" message.
    if (Status here = destination.check_older_location(); !here) return here;
    const std::size_t made = snapshots_made_before(config_path, destination.target().name);
    // With no recorded backups nothing is listed, so a new target passes without reaching the
    // destination.
    if (made == 0) return {};
    auto listed = destination.list_snapshots();
    if (!listed) return fail(std::move(listed.error()));
    // History records 12 backups and the listing is empty: the error reads "shows none of the 12
    // snapshots made before".
    if (listed->snapshots.empty()) return fail(none_shown_message(made));
    return {};
}

bool check_earlier_snapshots(Checks& checks, const std::string& config_path, Destination& destination) {
    if (Status here = destination.check_older_location(); !here)
        return checks.report("history", {false, here.error().chain()});
    const std::size_t made = snapshots_made_before(config_path, destination.target().name);
    // No line at all, unlike the other outcomes, which each report one.
    if (made == 0) return true;
    auto listed = destination.list_snapshots();
    if (!listed) return checks.report("history", {false, "snapshots: " + listed.error().chain()});
    if (listed->snapshots.empty()) return checks.report("history", {false, none_shown_message(made)});
    return checks.report("history",
                         {true, "snapshots: " + std::to_string(listed->snapshots.size()) +
                                    " on the destination (the history records " + std::to_string(made) + " made)"});
}

}  // namespace quorvel::destination
