/*
 * Turns a pending stop request, a nonzero signal number, into a failing Status; zero gives
 * success.
 */
#include "snapshots/stopped.hpp"

#include <string>

#include "platform/signals.hpp"

namespace quorvel::snapshots {

Status not_stopped() {
    if (const int sig = platform::stop_requested(); sig != 0)
        return fail("stopped by signal " + std::to_string(sig) + " — the snapshot was not finalized");
    return {};
}

}  // namespace quorvel::snapshots
