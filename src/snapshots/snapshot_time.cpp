// Reading a snapshot name back into the date and time it was made.
//
// Names are written as "%Y-%m-%dT%H-%M-%S" (for example 2025-03-09T14-05-00).
// The reader is fixed-width and strict: exactly four year digits, two digits
// for every other field, the literal separators, a real calendar date, a time
// of day within 00:00:00..23:59:59, and nothing before or after. Everything the
// program writes reads back; anything else (latest, work folders, suffixes,
// 2025-02-30, one-digit fields, leading blanks) does not.
#include <array>
#include <chrono>

#include "platform/text.hpp"
#include "snapshots/naming.hpp"

namespace quorvel::snapshots {

namespace {

constexpr std::string_view k_pattern = "dddd-dd-ddTdd-dd-dd";

}  // namespace

std::optional<date::local_seconds> parse_snapshot_time(std::string_view name) {
    std::array<int, 6> f{};
    if (!text::read_fixed_width(name, k_pattern, f)) return std::nullopt;
    const date::year_month_day day{date::year{f[0]}, date::month{static_cast<unsigned>(f[1])},
                                   date::day{static_cast<unsigned>(f[2])}};
    if (!day.ok() || f[3] > 23 || f[4] > 59 || f[5] > 59) return std::nullopt;
    return date::local_days{day} + std::chrono::hours{f[3]} + std::chrono::minutes{f[4]} + std::chrono::seconds{f[5]};
}

}  // namespace quorvel::snapshots
