/*
 * On a stop signal the handler records its number, which stop_requested returns until a later stop
 * signal overwrites it, and passes it to the running child through forward_signal_to_child.
 * SIGPIPE is ignored, so a write to a closed pipe fails with an error rather than ending the
 * program.
 */
#include "platform/signals.hpp"

#include <signal.h>

#include <atomic>

#include "platform/process.hpp"

namespace quorvel::platform {

namespace {
volatile sig_atomic_t g_stop_signal = 0;

void on_stop(int sig) {
    g_stop_signal = sig;
    forward_signal_to_child(sig);
}
}  // namespace

void install_stop_handlers() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction act {};
    act.sa_handler = on_stop;
    sigemptyset(&act.sa_mask);
    // With SA_RESTART, a system call interrupted by one of these signals resumes instead of
    // failing with EINTR.
    act.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &act, nullptr);
}

int stop_requested() {
    return g_stop_signal;
}

void keep_stop_signals_away() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

}  // namespace quorvel::platform
