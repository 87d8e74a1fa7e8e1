// Windows form of the stop handlers: Ctrl-C and Ctrl-Break (and the console
// being closed) ask the program to stop, as SIGINT/SIGTERM/SIGHUP do on
// POSIX systems. Windows calls the handler on a thread of its own.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/process.hpp"
#include "platform/signals.hpp"

namespace quorvel::platform {

namespace {
std::atomic<int> g_stop_signal{0};

// The C runtime's numbers for the two keys: SIGINT (2) and SIGBREAK (21).
int signal_of(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return SIGINT;
        case CTRL_BREAK_EVENT:
            return SIGBREAK;
        default:
            return 0;
    }
}

BOOL WINAPI on_console_event(DWORD event) {
    const int sig = signal_of(event);
    // Closing the console, logging off and shutting down end the process
    // when the handler returns; the default handling does the same.
    if (sig == 0) return FALSE;
    g_stop_signal.store(sig);
    forward_signal_to_child(sig);
    return TRUE;
}
}  // namespace

void install_stop_handlers() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int stop_requested() {
    return g_stop_signal.load();
}

// Windows calls the console handler on a thread of its own: nothing to keep away.
void keep_stop_signals_away() {}

}  // namespace quorvel::platform
