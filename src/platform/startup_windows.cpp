// Windows form of the process start-up: UTF-8 console output, binary
// standard streams, and the arguments read from the UTF-16 command line.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/startup.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

void prepare_console() {
    SetConsoleOutputCP(CP_UTF8);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    ::_setmode(::_fileno(stdin), _O_BINARY);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(windows::narrow(wide[i]));
    LocalFree(wide);
    return out;
}

}  // namespace quorvel::platform
