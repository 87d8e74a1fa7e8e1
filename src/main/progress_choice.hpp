#pragma once
// Whether a command shows the live progress of its transfers.

namespace quorvel::cli {

// --progress always, --no-progress never; without either, when standard
// error is a terminal (a person watching) and --quiet is not given, so that
// cron, systemd and scripts see exactly what they saw before.
struct ProgressFlags {
    bool progress = false;
    bool no_progress = false;
    bool quiet = false;
};
bool shows_progress(const ProgressFlags& flags, bool stderr_terminal);

}  // namespace quorvel::cli
