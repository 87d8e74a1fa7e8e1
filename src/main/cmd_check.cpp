#include "main/commands.hpp"

namespace quorvel::commands {

Status check_command(const std::string& /*config_path*/, const cli::Check& /*cmd*/) { return fail("not implemented yet"); }

}  // namespace quorvel::commands
