#pragma once
// `run --due`: of the selected targets, the ones a schedule fired for since
// their last successful backup in the history.
#include <string>
#include <vector>

#include "config/model.hpp"
#include "main/select.hpp"
#include "platform/error.hpp"
#include "schedule/calendar.hpp"

namespace quorvel {

Result<std::vector<TargetRef>> due_targets(const config::Config& config, const std::vector<TargetRef>& selected,
                                           const std::string& config_path, schedule::LocalTime now);

}  // namespace quorvel
