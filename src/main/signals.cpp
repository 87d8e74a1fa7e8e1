/*
 * Thin wrapper: installing the stop handlers is left wholly to platform::install_stop_handlers.
 */
#include "main/signals.hpp"

#include <csignal>

#include "platform/signals.hpp"

namespace quorvel {

void install_signal_handlers() {
    platform::install_stop_handlers();
}

}  // namespace quorvel
