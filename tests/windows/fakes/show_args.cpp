// Prints the arguments it received (argv[1] on), each as "<" UTF-8 text ">"
// on a line of its own, read from the UTF-16 command line. With
// QUORVEL_ECHO_STDIN set it first copies its standard input to standard
// output; with QUORVEL_FLOOD=N it first writes N bytes to standard error and
// N to standard output, one block at a time by turns.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/environment.hpp"
#include "platform/startup.hpp"

int main(int argc, char** argv) {
    using namespace quorvel::platform;
    prepare_console();
    if (get_env("QUORVEL_ECHO_STDIN")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, stdout);
    }
    if (auto flood = get_env("QUORVEL_FLOOD")) {
        const std::string block(4096, 'x');
        for (long left = std::atol(flood->c_str()); left > 0; left -= 4096) {
            std::fwrite(block.data(), 1, block.size(), stderr);
            std::fwrite(block.data(), 1, block.size(), stdout);
        }
        std::fflush(stdout);
    }
    const auto args = program_arguments(argc, argv);
    for (std::size_t i = 1; i < args.size(); ++i) std::printf("<%s>\n", args[i].c_str());
    return 0;
}
