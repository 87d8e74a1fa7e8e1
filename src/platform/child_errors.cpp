/*
 * Turns a child's Result into the program's two error forms. started wraps a start failure under
 * "could not start {program}", and child_failure builds the error for an unsuccessful exit.
 * checked chains the two and gives the Completed value back only after a successful exit;
 * run_checked is run followed by checked.
 */
#include "platform/child_errors.hpp"

#include <utility>

#include "platform/signals.hpp"
#include "platform/text.hpp"

namespace quorvel::platform {

Result<Completed> started(Result<Completed> done, const std::string& program) {
    if (!done) return fail(std::move(done.error()).wrap("could not start " + program));
    return done;
}

Error child_failure(std::string message, const Completed& done) {
    // A pending stop outranks the child's own exit: the signal number becomes the whole error, and
    // stderr is not read.
    if (const int sig = stop_requested(); sig != 0) return Error("stopped by signal " + std::to_string(sig));
    std::string reason = text::decode_trimmed(done.err);
    if (reason.empty()) return Error(std::move(message));
    return {std::move(message), std::move(reason)};
}

Result<Completed> checked(Result<Completed> done, const ChildNames& names) {
    auto ran = started(std::move(done), names.program);
    // A start failure or a successful exit passes through unchanged.
    if (!ran || ran->status.success()) return ran;
    return fail(
        child_failure(names.action + " failed (exit " + std::to_string(ran->status.display_code()) + ")", *ran));
}

Result<Completed> run_checked(const Command& command, const Streams& streams, const ChildNames& names) {
    return checked(run(command, streams), names);
}

}  // namespace quorvel::platform
