/*
 * Reads a duration as a decimal count and a one-letter unit, rejecting zero, stray characters and
 * anything past about 100 years.
 */
#include "config/duration.hpp"

#include "platform/text.hpp"

namespace quorvel::config {

std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
    const std::string_view t = text::trim(text);
    // A count and a unit need at least two characters, so "" or "h" fail here.
    if (t.size() < 2) return std::nullopt;
    long long unit = 0;
    switch (t.back()) {
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        case 'w':
            unit = 7LL * 86400;
            break;
        default:
            return std::nullopt;
    }
    // 100 years of 366 days: 36,600 days, or 3,162,240,000 seconds.
    constexpr long long k_limit = 100LL * 366 * 86400;
    long long count = 0;
    for (const char c : t.substr(0, t.size() - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
        // Checked after every digit, so the count never grows enough to overflow. E.g. "36600d" is
        // accepted, while "36601d" stops at its last digit.
        if (count * unit > k_limit) return std::nullopt;
    }
    // "0h" or "000d" pass the digit loop, but are refused here.
    if (count == 0) return std::nullopt;
    return std::chrono::seconds(count * unit);
}

}  // namespace quorvel::config
