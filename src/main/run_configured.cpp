#include "main/run_paths.hpp"

namespace quorvel {
Status run_configured(const std::string&, const cli::Run&) { return fail("not implemented yet"); }
}  // namespace quorvel
