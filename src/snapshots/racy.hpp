#pragma once
// Which source files a backup must compare by content rather than by size and
// modification time.
//
// A backup takes a file as unchanged when its size and modification time
// equal those of the copy it is compared with (the previous snapshot's, or
// the one an interrupted run already sent). That copy was made while an
// earlier backup ran; a file rewritten after it was copied, with the same
// size, inside the same second (or the same clock tick, where nanoseconds
// are compared), looks unchanged for ever after. Such a copy was made of a
// file whose modification time was already that late, so a file whose time
// is before the start of the backup that copied it cannot be one: only the
// "racy" files, modified at or after that start, need a look at their
// content.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::snapshots {

// How much earlier than the start of a backup (its name, cut to the second)
// a file's time still counts as racy: file systems stamp times from a clock
// that runs a few milliseconds behind the one the name is read from, and a
// source on a network share takes the server's time, which may differ from
// this machine's by a little. Each second more adds the files written in it
// before a backup to the next backup's comparison by content.
inline constexpr std::chrono::seconds k_racy_margin{2};

// The earliest moment a backup whose snapshot (or work folder) is named
// `name` can have started, by this machine's time zone: of a wall-clock time
// that happens twice when the clocks go back, the first. Nothing for a name
// that is no snapshot name.
std::optional<std::chrono::sys_seconds> earliest_start(std::string_view name);

// Files modified at or after the returned moment are racy. `compared` names
// the snapshot whose copies the backup compares with (where `latest`
// points) and `resumed` the work folder it took over (its name before the
// take-over, without the ".incomplete-" prefix); either may be missing.
// Nothing when there is nothing to compare with; the earliest possible
// moment (every file racy) when a name given is no snapshot name, so that a
// start that cannot be told never lets a stale copy pass.
std::optional<std::chrono::sys_seconds> racy_since(const std::optional<std::string>& compared,
                                                   const std::optional<std::string>& resumed);

}  // namespace quorvel::snapshots
