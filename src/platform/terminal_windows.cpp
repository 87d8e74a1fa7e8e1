// Windows form: a console window answers GetConsoleMode; a redirected
// handle (file, pipe, NUL) does not.
#include <windows.h>

#include "platform/terminal.hpp"

namespace quorvel::platform {

bool stderr_is_terminal() {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace quorvel::platform
