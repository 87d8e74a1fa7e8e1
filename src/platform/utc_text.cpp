// Written and read by hand, field by field: the stream-based date parser is
// far heavier than this one fixed form needs.
#include "platform/utc_text.hpp"

#include <fmt/format.h>

namespace quorvel::platform {

namespace {

constexpr std::string_view k_pattern = "dddd-dd-ddTdd:dd:ddZ";

int field(std::string_view text, std::size_t pos, std::size_t len) {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

std::string utc_text(std::chrono::sys_seconds moment) {
    using namespace std::chrono;
    const auto day = floor<days>(moment);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> time{moment - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

std::optional<std::chrono::sys_seconds> parse_utc_text(std::string_view text) {
    using namespace std::chrono;
    if (text.size() != k_pattern.size()) return std::nullopt;
    for (std::size_t i = 0; i < k_pattern.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (k_pattern[i] == 'd' ? !digit : text[i] != k_pattern[i]) return std::nullopt;
    }
    const year_month_day ymd{year{field(text, 0, 4)}, month{static_cast<unsigned>(field(text, 5, 2))},
                             day{static_cast<unsigned>(field(text, 8, 2))}};
    const int h = field(text, 11, 2);
    const int m = field(text, 14, 2);
    const int s = field(text, 17, 2);
    if (!ymd.ok() || h > 23 || m > 59 || s > 59) return std::nullopt;
    return sys_days{ymd} + hours{h} + minutes{m} + seconds{s};
}

}  // namespace quorvel::platform
