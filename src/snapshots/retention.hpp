#pragma once
// Which snapshots a retention policy keeps. A pure computation on names.
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>

#include "config/model.hpp"

namespace quorvel::snapshots {

struct RetentionPlan {
    std::vector<std::string> keep;
    std::vector<std::string> delete_;  // NOLINT(readability-identifier-naming): "delete" is a keyword
};

// Period keys of the daily, weekly and monthly rules for a snapshot's date:
// "2025-03-09", "2025-W10" (ISO week-numbering year and week), "2025-03".
std::string day_key(date::local_days day);
std::string iso_week_key(date::local_days day);
std::string month_key(date::local_days day);

// Splits the names into those to keep and those to delete, each list in input
// order. With a rule active each name is in them once: a name given twice is
// one snapshot. Names that are not snapshot timestamps are always kept, and so is
// the newest snapshot whenever a rule is active. Protected names are kept
// whatever the rules say: the snapshot a backup has just made and the one
// `latest` points at, which after the clock was set back can sort older than
// snapshots made before.
//
// keep_within keeps every snapshot dated at most that long before the newest
// snapshot, so a target that stopped backing up keeps its last ones however
// long ago they were made. When the newest is dated after `now` (made while
// the clock was set ahead), the span ends at `now` instead, so that one wrong
// name cannot push every real snapshot out of it.
RetentionPlan retention_plan(const std::vector<std::string>& names, const config::Retention& retention,
                             const std::vector<std::string>& protected_names = {},
                             std::optional<date::local_seconds> now = std::nullopt);

}  // namespace quorvel::snapshots
