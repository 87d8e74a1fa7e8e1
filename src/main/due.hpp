#pragma once
// `run --due`: of the selected targets, the ones a schedule fired for since
// their last successful backup in the history.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "main/select.hpp"
#include "platform/error.hpp"
#include "schedule/calendar.hpp"

namespace quorvel {

// The time of the newest snapshot of a target on its destination; nothing
// when it cannot be told.
using NewestSnapshotTime = std::function<std::optional<schedule::LocalTime>(const config::Target&)>;

// `offset_now` is the local clock's offset from UTC, with which the
// history's times are placed (schedule::history_time). The history's last
// successful backup counts unless its time lies ahead of
// `now` (beyond the clock tolerance; a warning names the target and the
// target is due). When the history cannot be written, a run would leave no
// trace there and every later call would run the target again: then a
// target that the history calls due is asked `newest_snapshot` too, and is
// not due when its destination holds a snapshot made since its schedule
// last fired.
Result<std::vector<TargetRef>> due_targets(const config::Config& config, const std::vector<TargetRef>& selected,
                                           const std::string& config_path, schedule::LocalTime now,
                                           std::chrono::seconds offset_now, const NewestSnapshotTime& newest_snapshot);

// Lists the target's destination (secrets resolved, connection closed).
std::optional<schedule::LocalTime> newest_snapshot_on_destination(const config::Target& configured);

}  // namespace quorvel
