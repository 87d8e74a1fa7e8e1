// A stand-in for rclone.exe or ssh.exe: appends to the file named by
// QUORVEL_FAKE_LOG one line with its own name, its console (below) and its
// arguments between "<" and ">",
// then ends with the status in QUORVEL_FAKE_STATUS (0 when unset). Asked for
// "version", it prints a version line as rclone does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/startup.hpp"

int main(int argc, char** argv) {
    using namespace quorvel::platform;
    prepare_console();
    const auto args = program_arguments(argc, argv);
    std::string line = last_component(executable_path().value_or("?"));
    // What the creation flags left it: a console with a window, a console
    // without one (CREATE_NO_WINDOW gives a hidden console of its own), or
    // no console at all (a parent without one, default flags).
    line += GetConsoleWindow() ? " window" : GetConsoleCP() != 0 ? " hidden-console" : " no-console";
    for (std::size_t i = 1; i < args.size(); ++i) line += " <" + args[i] + ">";
    line += "\n";
    if (auto log = get_env("QUORVEL_FAKE_LOG")) (void)append_file(*log, line);
    if (args.size() > 1 && args[1] == "version") std::printf("rclone v1.60.1-fake\n");
    return std::atoi(get_env("QUORVEL_FAKE_STATUS").value_or("0").c_str());
}
