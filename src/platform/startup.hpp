#pragma once
// What the process sets up about itself before anything else runs: its
// console and its arguments as UTF-8 text.
#include <string>
#include <vector>

namespace quorvel::platform {

// On Windows: the console shows UTF-8 output, and the standard streams are
// binary (a line ends in "\n" as on other systems). Elsewhere nothing to do.
void prepare_console();

// The program's arguments, argv[0] included, as UTF-8 text. On Windows they
// are read from the UTF-16 command line (argv holds the ANSI code page).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace quorvel::platform
