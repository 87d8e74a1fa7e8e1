#include "main/select.hpp"

namespace quorvel {
const config::Target* find_target(const config::Config&, const std::string&) { return nullptr; }
Result<std::vector<TargetRef>> select_targets(const config::Config&, const std::optional<std::string>&) { return fail("not implemented yet"); }
bool is_adhoc_run(const cli::Run&) { return false; }
Result<config::Config> adhoc_config(const cli::Run&) { return fail("not implemented yet"); }
}  // namespace quorvel
