/*
 * Reports a finished or overdue backup in a fixed order: history line, health-check ping, desktop
 * notification. report_outcome and report_partial return only whether the history line was
 * written; a failed ping or notification becomes at most a warning line and never changes that
 * result. report_overdue writes no history and returns the names of the channels it raised.
 */
#include "services/report.hpp"

#include "platform/output.hpp"
#include "services/healthcheck.hpp"
#include "services/history.hpp"
#include "services/notify.hpp"

namespace quorvel::services {

namespace {

// A failed ping is one warning line; the backup's outcome stays what it was.
bool ping_or_warn(const config::Target& target, bool ok) {
    if (auto pinged = ping_healthcheck(target.healthcheck, ok); !pinged) {
        out::err_line("  warning: " + pinged.error().chain());
        return false;
    }
    return true;
}

}  // namespace

bool report_outcome(const ReportContext& context, const config::Target& target, bool ok, const std::string& detail,
                    std::optional<Started> started) {
    const bool recorded =
        append_history_or_warn(context.config_path, make_entry("backup", target.name, ok, detail, started));
    ping_or_warn(target, ok);
    if (context.notify) notify_desktop(target.name, ok, detail);
    return recorded;
}

bool report_partial(const ReportContext& context, const config::Target& target, const std::string& detail,
                    PartialBackup partial, std::optional<Started> started) {
    LogEntry entry = make_entry("backup", target.name, false, detail, started);
    // The entry is made with ok false and then given the partial keys, so the history never counts
    // this run as a successful backup.
    entry.partial = std::move(partial);
    const bool recorded = append_history_or_warn(context.config_path, entry);
    // The ping always reports failure here, whatever the partial backup saved.
    ping_or_warn(target, false);
    if (context.notify) notify_desktop(target.name, Outcome::Partial, detail);
    return recorded;
}

std::vector<std::string> report_overdue(const ReportContext& context, const config::Target& target,
                                        const std::string& detail) {
    std::vector<std::string> raised;
    if (context.notify) {
        notify_overdue(target.name, detail);
        raised.emplace_back("desktop notification");
    }
    // A target without a health-check URL gets no ping and no list entry; the ping's name is added
    // only when ping_or_warn returns true, so a failed ping appears only as its warning line.
    if (!healthcheck_url(target.healthcheck, false).empty() && ping_or_warn(target, false))
        raised.emplace_back("health check /fail ping");
    return raised;
}

}  // namespace quorvel::services
