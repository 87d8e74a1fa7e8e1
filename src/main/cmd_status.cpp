#include "main/commands.hpp"

namespace quorvel::commands {

Status status_command(const std::string&, const cli::TargetStatus&) {
    return fail("status is not available yet");
}

}  // namespace quorvel::commands
