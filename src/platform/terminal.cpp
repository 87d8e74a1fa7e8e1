/*
 * POSIX form: isatty returns 1 only when descriptor 2 is a terminal.
 */
#include "platform/terminal.hpp"

#include <unistd.h>

namespace quorvel::platform {

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace quorvel::platform
