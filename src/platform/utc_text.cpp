// Written and read by hand, field by field: the stream-based date parser is
// far heavier than this one fixed form needs.
#include "platform/utc_text.hpp"

#include <fmt/format.h>

#include <array>

#include "platform/text.hpp"

namespace quorvel::platform {

namespace {

// Each 'd' marks a digit for read_fixed_width, which gives six runs in order: year, month, day,
// hour, minute, second.
constexpr std::string_view k_pattern = "dddd-dd-ddTdd:dd:ddZ";

}  // namespace

std::string utc_text(std::chrono::sys_seconds moment) {
    using namespace std::chrono;
    // Flooring to days gives midnight of the moment's day, even before the epoch, so the rest is a
    // time of day. For example, 97445 s becomes day 1 plus 11045 s, that is 03:04:05.
    const auto day = floor<days>(moment);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{moment - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

std::optional<std::chrono::sys_seconds> parse_utc_text(std::string_view text) {
    using namespace std::chrono;
    std::array<int, 6> f{};
    if (!text::read_fixed_width(text, k_pattern, f)) return std::nullopt;
    const year_month_day ymd{year{f[0]}, month{static_cast<unsigned>(f[1])}, day{static_cast<unsigned>(f[2])}};
    // ok() rejects dates such as month 13 or February 30. The time fields are checked by hand,
    // which also rejects a 60th second.
    if (!ymd.ok() || f[3] > 23 || f[4] > 59 || f[5] > 59) return std::nullopt;
    return sys_days{ymd} + hours{f[3]} + minutes{f[4]} + seconds{f[5]};
}

}  // namespace quorvel::platform
