#include "services/report.hpp"

namespace quorvel::services {
void report_outcome(const ReportContext&, const config::Target&, bool, const std::string&) {}
}  // namespace quorvel::services
