// `run` over the configured targets: for each one the destination guard, the
// target lock, the VPN, the backup, the prune after a good backup, the VPN
// down again, and the outcome report, in that order. A failed target is
// printed and counted; the loop goes on with the next one.
#include "config/config.hpp"
#include "config/secrets.hpp"
#include "destination/prune.hpp"
#include "main/due.hpp"
#include "main/label.hpp"
#include "main/run_paths.hpp"
#include "main/select.hpp"
#include "platform/output.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"
#include "services/history.hpp"
#include "services/lock.hpp"
#include "services/report.hpp"
#include "services/vpn.hpp"

namespace quorvel {

namespace {

constexpr const char* k_empty_dest = "empty 'dest' — refusing to run";

struct RunSettings {
    std::string config_path;
    services::ReportContext context;
    bool dry_run = false;
    bool progress = false;
};

// History line written directly, for the failures that get no ping and no
// notification (a busy lock, a failed prune).
void record_failure(const RunSettings& run, const std::string& op, const config::Target& target,
                    const std::string& detail) {
    if (run.dry_run) return;
    services::append_history_or_warn(run.config_path, services::make_entry(op, target.name, false, detail));
}

void report(const RunSettings& run, const config::Target& target, bool ok, const std::string& detail) {
    if (run.dry_run) return;
    services::report_outcome(run.context, target, ok, detail);
}

// One target from header to release. True when it counts as failed.
bool run_target(const RunSettings& run, const config::Target& configured) {
    out::line(target_header(configured));

    if (text::is_blank(configured.dest)) {
        out::err_line("  target '" + configured.name + "': " + k_empty_dest);
        report(run, configured, false, k_empty_dest);
        return true;
    }

    // Read once, for the backup and the prune alike.
    auto with_secrets = config::resolve_secrets(configured);
    if (!with_secrets) {
        const std::string error = with_secrets.error().chain();
        out::err_line("  " + error);
        report(run, configured, false, error);
        return true;
    }
    const config::Target& target = *with_secrets;
    const auto destination = destination::open(target);

    // Held until this function returns: through the backup, the prune and
    // the report, released on every path before the next target.
    auto lock = services::lock_target(target);
    if (!lock) {
        const std::string error = lock.error().chain();
        out::err_line("  " + error);
        record_failure(run, "backup", target, error);
        return true;
    }

    bool vpn_brought_up = false;
    if (!text::is_blank(target.vpn)) {
        if (services::vpn_is_active(target.vpn)) {
            out::line("  VPN: " + target.vpn + " already connected");
        } else {
            out::line("  VPN: connecting " + target.vpn + "…");
            auto up = services::vpn_up(target.vpn);
            if (!up) {
                const std::string error = up.error().chain();
                out::err_line("  " + error);
                report(run, target, false, error);
                return true;
            }
            vpn_brought_up = true;
        }
    }

    auto snapshot = destination->backup(run.dry_run, run.progress);
    Status pruned;
    if (snapshot && target.has_retention_policy()) {
        pruned = destination::prune_target(run.config_path, *destination, run.dry_run, *snapshot);
    }

    // Down before the report, so the ping goes out without the VPN.
    if (vpn_brought_up) services::vpn_down(target.vpn);

    if (!snapshot) {
        const std::string error = snapshot.error().chain();
        out::err_line("  " + error);
        report(run, target, false, error);
        return true;
    }
    report(run, target, true, "snapshot " + *snapshot);

    if (!pruned) {
        const std::string error = pruned.error().chain();
        out::err_line("  prune failed: " + error);
        record_failure(run, "prune", target, error);
        return true;
    }
    return false;
}

}  // namespace

Status run_configured(const std::string& config_path, const cli::Run& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    auto targets = select_targets(*config, cmd.target);
    if (!targets) return fail(std::move(targets.error()));
    if (cmd.due) {
        targets = due_targets(*config, *targets, config_path, schedule::local_now());
        if (!targets) return fail(std::move(targets.error()));
        if (targets->empty()) out::line("No target is due.");
    }

    const RunSettings run{config_path, {config_path, config->notify_enabled()}, cmd.dry_run, cmd.progress};
    std::size_t failed = 0;
    for (const config::Target& target : *targets) {
        out::begin_target();
        const bool target_failed = run_target(run, target);
        out::end_target(target_failed);
        if (target_failed) ++failed;
        // Asked to stop (Ctrl-C, SIGTERM): the current target has been
        // reported; the remaining ones are not started.
        if (platform::stop_requested() != 0) break;
    }

    if (failed > 0) return fail(std::to_string(failed) + " target(s) failed");
    if (platform::stop_requested() != 0) return fail("stopped by signal " + std::to_string(platform::stop_requested()));
    return {};
}

}  // namespace quorvel
