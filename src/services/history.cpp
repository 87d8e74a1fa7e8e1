#include "services/history.hpp"

namespace quorvel::services {
LogEntry make_entry(std::string op, std::string target, bool ok, std::string detail) { return {{}, op, target, ok, detail}; }
std::string history_path(const std::string&) { return {}; }
std::string serialize_entry(const LogEntry&) { return {}; }
Status append_history(const std::string&, const LogEntry&) { return fail("not implemented yet"); }
void append_history_or_warn(const std::string&, const LogEntry&) {}
}  // namespace quorvel::services
