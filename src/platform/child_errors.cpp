#include "platform/child_errors.hpp"

#include <utility>

#include "platform/text.hpp"

namespace quorvel::platform {

Result<Completed> started(Result<Completed> done, const std::string& program) {
    if (!done) return fail(std::move(done.error()).wrap("could not start " + program));
    return done;
}

Result<Completed> checked(Result<Completed> done, const ChildNames& names) {
    auto ran = started(std::move(done), names.program);
    if (!ran || ran->status.success()) return ran;
    std::string message = names.action + " failed (exit " + std::to_string(ran->status.display_code()) + ")";
    std::string reason = text::decode_trimmed(ran->err);
    if (reason.empty()) return fail(std::move(message));
    return fail(std::move(message), std::move(reason));
}

Result<Completed> run_checked(const Command& command, const Streams& streams, const ChildNames& names) {
    return checked(run(command, streams), names);
}

}  // namespace quorvel::platform
