#include <type_traits>

#include "config/trust.hpp"
#include "main/commands.hpp"
#include "main/config_path.hpp"
#include "main/select.hpp"
#include "platform/environment.hpp"

namespace quorvel::commands {

namespace {

// The bodies that read the configuration get the resolved path. A file named
// with -c is read whoever owns it; one found by the search path must be the
// caller's own (config/trust.hpp).
template <class Cmd>
Status with_config(const cli::Cli& cli, const Cmd& cmd, Status (*body)(const std::string&, const Cmd&)) {
    auto path = resolve_config_path(cli);
    if (!path) return fail(std::move(path.error()));
    std::optional<config::NamedConfig> named;
    if (cli.config_given) named.emplace(*path);
    return body(*path, cmd);
}

// The file `init` writes: -c, or ./quorvel.toml without it; with --user the
// user's file, found from any folder.
Status init_where_asked(const cli::Cli& cli, const cli::Init& init) {
    if (!init.user) return init_command(cli.config, init);
    if (cli.config_given) return fail("init --user writes the user's file and takes no -c");
    const auto place = user_config_place(platform::get_env("XDG_CONFIG_HOME"), platform::home_folder());
    if (!place) return fail("init --user: no home folder is known (set HOME or XDG_CONFIG_HOME)");
    return init_command(*place, init);
}

}  // namespace

Status run_command(const cli::Cli& cli) {
    return std::visit(
        [&](const auto& cmd) -> Status {
            using T = std::decay_t<decltype(cmd)>;
            if constexpr (std::is_same_v<T, cli::Init>)
                return init_where_asked(cli, cmd);
            else if constexpr (std::is_same_v<T, cli::Verify>)
                return with_config(cli, cmd, verify_command);
            else if constexpr (std::is_same_v<T, cli::Run>)
                return is_adhoc_run(cmd) ? run_backups(cli.config, cmd) : with_config(cli, cmd, run_backups);
            else if constexpr (std::is_same_v<T, cli::List>)
                return with_config(cli, cmd, list_command);
            else if constexpr (std::is_same_v<T, cli::Check>)
                return with_config(cli, cmd, check_command);
            else if constexpr (std::is_same_v<T, cli::Prune>)
                return with_config(cli, cmd, prune_command);
            else if constexpr (std::is_same_v<T, cli::Restore>)
                return with_config(cli, cmd, restore_command);
            else if constexpr (std::is_same_v<T, cli::Schedule>)
                return with_config(cli, cmd, schedule_command);
            else if constexpr (std::is_same_v<T, cli::Ls>)
                return with_config(cli, cmd, ls_command);
            else
                return with_config(cli, cmd, status_command);
        },
        cli.command);
}

}  // namespace quorvel::commands
