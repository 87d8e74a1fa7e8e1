/*
 * Picks whether progress is shown: --no-progress wins over --progress, which wins over the
 * terminal-and-not-quiet default.
 */
#include "main/progress_choice.hpp"

namespace quorvel::cli {

bool shows_progress(const ProgressFlags& flags, bool stderr_terminal) {
    if (flags.no_progress) return false;
    if (flags.progress) return true;
    return stderr_terminal && !flags.quiet;
}

}  // namespace quorvel::cli
