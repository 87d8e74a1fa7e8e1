// `verify` of an rclone or ftp target: sources, the rclone tool and the
// destination, in that order.
#include "destination/preflight.hpp"
#include "destination/rclone_destination.hpp"
#include "platform/process.hpp"
#include "rclone/addressing.hpp"
#include "rclone/dest_check.hpp"

namespace quorvel::destination {

namespace {

// Only a destination that cannot work adds a line.
bool check_rclone_destination(Checks& checks, const config::Target& target) {
    const auto problem = rclone_destination_problem(rclone::inspect_destination(target), rclone::remote_path(target));
    if (!problem) return true;
    return checks.report("destination", *problem);
}

}  // namespace

bool RcloneDestination::verify(Checks& checks) {
    const bool sources_ok = check_sources(checks, target());
    auto version = platform::run({"rclone", {"version"}, {}}, platform::collected());
    const bool installed = version && version->status.success();
    if (!installed) {
        checks.report("rclone", {false, "rclone not installed (" + std::string(k_rclone_install_hint) + ")"});
        return false;
    }
    checks.report("rclone", {true, "rclone backend → " + rclone::remote_path(target())});
    return check_rclone_destination(checks, target()) && sources_ok;
}

}  // namespace quorvel::destination
