// quorvel-ssh.exe: the ssh client that rsync runs as its remote shell, on
// Windows. Windows cannot replace a process with another, so it starts the
// ssh found on PATH with the same arguments (read as UTF-16 and passed on
// exactly), shares its standard streams with it, and ends with its exit
// status.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/startup.hpp"

int main(int argc, char** argv) {
    using namespace quorvel::platform;
    std::vector<std::string> arguments = program_arguments(argc, argv);
    Command ssh{"ssh", {}, {}};
    if (!arguments.empty()) ssh.args.assign(arguments.begin() + 1, arguments.end());
    auto done = run(ssh, shared());
    if (!done) {
        std::fprintf(stderr, "quorvel-ssh: could not start ssh: %s\n", done.error().chain().c_str());
        return 255;
    }
    return done->status.display_code();
}
