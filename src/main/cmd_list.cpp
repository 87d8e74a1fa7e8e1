#include "main/commands.hpp"

namespace quorvel::commands {

Status list_command(const std::string& /*config_path*/, const cli::List& /*cmd*/) { return fail("not implemented yet"); }

}  // namespace quorvel::commands
