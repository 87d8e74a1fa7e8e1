#include "main/run_paths.hpp"

namespace quorvel {
Status run_adhoc(const cli::Run&) { return fail("not implemented yet"); }
}  // namespace quorvel
