#pragma once
// Outcome reporting after a backup: history line, health-check ping, desktop
// notification.
#include <string>

#include "config/model.hpp"

namespace quorvel::services {

struct ReportContext {
    std::string config_path;
    bool notify = true;
};

// True when the history line was written.
bool report_outcome(const ReportContext& context, const config::Target& target, bool ok, const std::string& detail);

}  // namespace quorvel::services
