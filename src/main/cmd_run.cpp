#include "main/commands.hpp"

namespace quorvel::commands {

Status run_backups(const std::string& /*config_path*/, const cli::Run& /*cmd*/) { return fail("not implemented yet"); }

}  // namespace quorvel::commands
