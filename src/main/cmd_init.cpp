#include "main/commands.hpp"

namespace quorvel::commands {

Status init_command(const std::string& /*config_path*/, const cli::Init& /*cmd*/) { return fail("not implemented yet"); }

}  // namespace quorvel::commands
