#pragma once
// What a target's run asks of the world around it: the destination, the
// target's lock, the VPN, and the report of its outcome. The run gets them
// from its caller, so that the order of its steps and what each failure
// leaves behind can be tested with fakes that record the calls.
#include <functional>
#include <memory>
#include <string>

#include "config/model.hpp"
#include "destination/destination.hpp"
#include "platform/error.hpp"
#include "services/history.hpp"
#include "services/report.hpp"

namespace quorvel::jobs {

// The target's lock, held until the last copy of this is destroyed.
using HeldLock = std::shared_ptr<void>;

struct RunServices {
    std::function<std::unique_ptr<destination::Destination>(const config::Target&)> open_destination;
    // An error when the lock cannot be taken (busy: another run holds it).
    std::function<Result<HeldLock>(const config::Target&)> lock;
    std::function<bool(const std::string& vpn)> vpn_is_active;
    std::function<Status(const std::string& vpn)> vpn_up;
    std::function<void(const std::string& vpn)> vpn_down;
    // The outcome: history line, health-check ping, desktop notification.
    // True when the history line was written.
    std::function<bool(const services::ReportContext&, const config::Target&, bool ok, const std::string& detail,
                       services::Started)>
        report_outcome;
    std::function<bool(const services::ReportContext&, const config::Target&, const std::string& detail,
                       services::PartialBackup, services::Started)>
        report_partial;
    // A history line alone, for the failures that get no ping and no
    // notification (a busy lock, a failed prune).
    std::function<bool(const std::string& config_path, const services::LogEntry&)> record;
};

// The real ones: destination::open, the target lock file, nmcli, the history
// beside the configuration, curl and notify-send.
RunServices real_services();

}  // namespace quorvel::jobs
