/*
 * Fills RunServices with the real service functions. The lock step moves the taken FileLock into a
 * shared_ptr<void>, so the run holds any lock type the same way. The FileLock is still destroyed
 * through its own type when the last copy goes. The two report lambdas only forward their
 * arguments, adapting the service functions to the std::function signatures.
 */
#include "jobs/run_services.hpp"

#include "services/lock.hpp"
#include "services/vpn.hpp"

namespace quorvel::jobs {

RunServices real_services() {
    RunServices real;
    real.open_destination = destination::open;
    real.lock = [](const config::Target& target) -> Result<HeldLock> {
        auto lock = services::lock_target(target);
        if (!lock) return fail(std::move(lock.error()));
        // make_shared keeps FileLock's own deleter, so converting to HeldLock still releases the
        // lock correctly.
        return std::make_shared<platform::FileLock>(std::move(*lock));
    };
    real.vpn_is_active = services::vpn_is_active;
    real.vpn_up = services::vpn_up;
    real.vpn_down = services::vpn_down;
    real.report_outcome = [](const services::ReportContext& context, const config::Target& target, bool ok,
                             const std::string& detail, services::Started started) {
        return services::report_outcome(context, target, ok, detail, started);
    };
    real.report_partial = [](const services::ReportContext& context, const config::Target& target,
                             const std::string& detail, services::PartialBackup partial, services::Started started) {
        return services::report_partial(context, target, detail, std::move(partial), started);
    };
    real.record = services::append_history_or_warn;
    return real;
}

}  // namespace quorvel::jobs
