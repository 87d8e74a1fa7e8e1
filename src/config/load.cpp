#include "config/config.hpp"

namespace quorvel::config {
Result<Config> parse_config(std::string_view) { return fail("not implemented yet"); }
Status validate_config(const Config&) { return fail("not implemented yet"); }
Result<Config> load_config(const std::string&) { return fail("not implemented yet"); }
}  // namespace quorvel::config
