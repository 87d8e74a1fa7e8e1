#include "snapshots/discovery.hpp"

namespace quorvel::snapshots {
Result<std::vector<std::string>> list_snapshots(const config::Target&) { return fail("not implemented yet"); }
}  // namespace quorvel::snapshots
