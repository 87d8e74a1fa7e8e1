#include <type_traits>

#include "main/commands.hpp"

namespace quorvel::commands {

Status run_command(const cli::Cli& cli) {
    return std::visit(
        [&](const auto& cmd) -> Status {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, cli::Init>)
                return init_command(cli.config, cmd);
            else if constexpr (std::is_same_v<T, cli::Verify>)
                return verify_command(cli.config, cmd);
            else if constexpr (std::is_same_v<T, cli::Run>)
                return run_backups(cli.config, cmd);
            else if constexpr (std::is_same_v<T, cli::List>)
                return list_command(cli.config, cmd);
            else if constexpr (std::is_same_v<T, cli::Check>)
                return check_command(cli.config, cmd);
            else
                return prune_command(cli.config, cmd);
        },
        cli.command);
}

}  // namespace quorvel::commands
