#pragma once
// Outcome reporting after a backup: history line, health-check ping, desktop
// notification.
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "services/history.hpp"

namespace quorvel::services {

struct ReportContext {
    std::string config_path;
    bool notify = true;
};

// True when the history line was written.
// `started` is when the target's run began: the history line records how
// long it took.
bool report_outcome(const ReportContext& context, const config::Target& target, bool ok, const std::string& detail,
                    std::optional<Started> started = std::nullopt);

// A snapshot made without some files that could not be read: a history line
// with ok false and the partial backup's keys, the health-check's failure
// ping (a monitor must not see it as a good backup), a "Backup partial"
// notification. True when the history line was written.
bool report_partial(const ReportContext& context, const config::Target& target, const std::string& detail,
                    PartialBackup partial, std::optional<Started> started = std::nullopt);

// A target found overdue by `status --alert`: the health check's failure
// ping and an "Backup overdue" notification; no history line (nothing ran).
// What was raised, for the status output: "desktop notification",
// "health check /fail ping" (a ping that failed is a warning line instead).
std::vector<std::string> report_overdue(const ReportContext& context, const config::Target& target,
                                        const std::string& detail);

}  // namespace quorvel::services
