/*
 * POSIX form: the console needs no setup, and argv is returned as it stands.
 */
#include "platform/startup.hpp"

namespace quorvel::platform {

void prepare_console() {}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quorvel::platform
