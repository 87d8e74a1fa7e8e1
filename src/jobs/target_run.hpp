#pragma once
// One configured target's run, from its header line to the release of its
// lock.
#include <string>

#include "config/model.hpp"
#include "jobs/run_services.hpp"
#include "services/report.hpp"

namespace quorvel::jobs {

struct RunSettings {
    std::string config_path;
    services::ReportContext context;
    bool dry_run = false;
    bool progress = false;
    // Back up even where the destination shows none of the snapshots the
    // history records for the target.
    bool fresh = false;
};

// How a target's run ended. Partial: its snapshot was made without some
// source files that could not be read (named in the output and the report).
enum class TargetResult { Done, Partial, Failed };

// The destination guard, the target lock, the VPN, the check that the
// destination shows the snapshots made before, the backup, the prune after a
// complete backup, the VPN down again, and the outcome report, in that order.
// A failure is printed and reported here. The destination, the lock, the VPN
// and the report come from `world` (real_services() outside the tests).
TargetResult run_target(const RunSettings& run, const RunServices& world, const config::Target& configured);

}  // namespace quorvel::jobs
