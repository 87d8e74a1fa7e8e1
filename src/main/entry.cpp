#include "main/entry.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "main/askpass.hpp"
#include "main/cli.hpp"
#include "main/commands.hpp"
#include "main/signals.hpp"
#include "platform/environment.hpp"
#include "platform/output.hpp"
#include "platform/signals.hpp"
#include "platform/startup.hpp"

namespace quorvel {

int entry(int argc, char** argv) {
    platform::prepare_console();
    askpass_hook();
    platform::prepend_tool_path();
    install_signal_handlers();
    std::vector<std::string> arguments = platform::program_arguments(argc, argv);
    std::vector<char*> utf8_argv;
    utf8_argv.reserve(arguments.size() + 1);
    for (auto& a : arguments) utf8_argv.push_back(a.data());
    utf8_argv.push_back(nullptr);
    const cli::Cli cli = cli::parse_command_line(static_cast<int>(arguments.size()), utf8_argv.data());
    auto result = commands::run_command(cli);
    // --quiet: what was kept of a failed part goes out before the error line.
    out::end_quiet(!result);
    if (!result) out::err_line("error: " + result.error().chain());
    // Stopped by a signal: the shell's convention, 128 + its number, so a
    // caller can tell an interrupted run from a failed one.
    if (const int sig = platform::stop_requested(); sig != 0) return 128 + sig;
    return result ? 0 : result.error().exit_status();
}

}  // namespace quorvel
