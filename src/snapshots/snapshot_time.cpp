// Reading a snapshot name back into the date and time it was made.
//
// Names are written as "%Y-%m-%dT%H-%M-%S" (for example 2025-03-09T14-05-00).
// The reader is fixed-width and strict: exactly four year digits, two digits
// for every other field, the literal separators, a real calendar date, a time
// of day within 00:00:00..23:59:59, and nothing before or after. Everything the
// program writes reads back; anything else (latest, work folders, suffixes,
// 2025-02-30, one-digit fields, leading blanks) does not.
#include <chrono>

#include "snapshots/naming.hpp"

namespace quorvel::snapshots {

namespace {

constexpr std::string_view k_pattern = "dddd-dd-ddTdd-dd-dd";

// Value of the all-digit field name[pos, pos + len).
int field(std::string_view name, std::size_t pos, std::size_t len) {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) value = value * 10 + (name[i] - '0');
    return value;
}

}  // namespace

std::optional<date::local_seconds> parse_snapshot_time(std::string_view name) {
    if (name.size() != k_pattern.size()) return std::nullopt;
    for (std::size_t i = 0; i < k_pattern.size(); ++i) {
        const char c = name[i];
        if (k_pattern[i] == 'd') {
            if (c < '0' || c > '9') return std::nullopt;
        } else if (c != k_pattern[i]) {
            return std::nullopt;
        }
    }
    const date::year_month_day day{date::year{field(name, 0, 4)}, date::month{static_cast<unsigned>(field(name, 5, 2))},
                                   date::day{static_cast<unsigned>(field(name, 8, 2))}};
    const int hour = field(name, 11, 2);
    const int minute = field(name, 14, 2);
    const int second = field(name, 17, 2);
    if (!day.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return date::local_days{day} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{second};
}

}  // namespace quorvel::snapshots
