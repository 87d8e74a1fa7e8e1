#include "services/report.hpp"

#include "services/healthcheck.hpp"
#include "services/history.hpp"
#include "services/notify.hpp"

namespace quorvel::services {

void report_outcome(const ReportContext& context, const config::Target& target, bool ok, const std::string& detail) {
    append_history_or_warn(context.config_path, make_entry("backup", target.name, ok, detail));
    ping_healthcheck(target.healthcheck, ok);
    if (context.notify) notify_desktop(target.name, ok, detail);
}

}  // namespace quorvel::services
