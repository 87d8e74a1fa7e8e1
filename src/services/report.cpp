#include "services/report.hpp"

#include "services/healthcheck.hpp"
#include "services/history.hpp"
#include "services/notify.hpp"

namespace quorvel::services {

bool report_outcome(const ReportContext& context, const config::Target& target, bool ok, const std::string& detail,
                    std::optional<Started> started) {
    const bool recorded =
        append_history_or_warn(context.config_path, make_entry("backup", target.name, ok, detail, started));
    ping_healthcheck(target.healthcheck, ok);
    if (context.notify) notify_desktop(target.name, ok, detail);
    return recorded;
}

bool report_partial(const ReportContext& context, const config::Target& target, const std::string& detail,
                    PartialBackup partial, std::optional<Started> started) {
    LogEntry entry = make_entry("backup", target.name, false, detail, started);
    entry.partial = std::move(partial);
    const bool recorded = append_history_or_warn(context.config_path, entry);
    ping_healthcheck(target.healthcheck, false);
    if (context.notify) notify_desktop(target.name, Outcome::Partial, detail);
    return recorded;
}

}  // namespace quorvel::services
