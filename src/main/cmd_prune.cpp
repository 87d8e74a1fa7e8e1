#include "main/commands.hpp"

namespace quorvel::commands {

Status prune_command(const std::string& /*config_path*/, const cli::Prune& /*cmd*/) { return fail("not implemented yet"); }

}  // namespace quorvel::commands
