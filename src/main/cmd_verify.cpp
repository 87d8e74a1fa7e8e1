#include "main/commands.hpp"

namespace quorvel::commands {

Status verify_command(const std::string& /*config_path*/, const cli::Verify& /*cmd*/) { return fail("not implemented yet"); }

}  // namespace quorvel::commands
