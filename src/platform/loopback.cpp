#include "platform/loopback.hpp"

#include <cstddef>
#include <vector>

#include "platform/text.hpp"

namespace quorvel::platform {

namespace {

// "localhost", in any case, with an optional final dot.
bool is_localhost(std::string_view s) {
    if (s.ends_with('.')) s.remove_suffix(1);
    constexpr std::string_view k_name = "localhost";
    if (s.size() != k_name.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((s[i] | 0x20) != k_name[i]) return false;
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The parts of the text between the separators (empty parts kept).
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

// A dotted-quad IPv4 address whose first number is 127.
bool is_ipv4_loopback(std::string_view s) {
    const auto parts = split(s, '.');
    if (parts.size() != 4) return false;
    for (const auto part : parts) {
        if (part.empty() || part.size() > 3) return false;
        unsigned value = 0;
        for (const char c : part) {
            if (!is_digit(c)) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return false;
    }
    return parts[0] == "127";
}

// The value of one group of an IPv6 address (1 to 4 hex digits), or -1.
long group_value(std::string_view group) {
    if (group.empty() || group.size() > 4) return -1;
    long value = 0;
    for (const char c : group) {
        if (!is_hex_digit(c)) return -1;
        value = value * 16 + (is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

// The groups of a part of an IPv6 address on one side of "::" (none when
// empty), or false when one is not a group.
bool groups_of(std::string_view part, std::vector<long>& out) {
    if (part.empty()) return true;
    for (const auto group : split(part, ':')) {
        const long value = group_value(group);
        if (value < 0) return false;
        out.push_back(value);
    }
    return true;
}

// ::1 in any spelling: seven groups of 0 and a last group of 1.
bool is_ipv6_loopback(std::string_view s) {
    std::vector<long> head;
    const std::size_t gap = s.find("::");
    if (gap == std::string_view::npos) {
        if (!groups_of(s, head) || head.size() != 8) return false;
    } else {
        if (s.find("::", gap + 1) != std::string_view::npos) return false;
        std::vector<long> tail;
        if (!groups_of(s.substr(0, gap), head) || !groups_of(s.substr(gap + 2), tail)) return false;
        if (head.size() + tail.size() > 7) return false;
        head.resize(8 - tail.size(), 0);
        head.insert(head.end(), tail.begin(), tail.end());
    }
    for (std::size_t i = 0; i < 7; ++i)
        if (head[i] != 0) return false;
    return head[7] == 1;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
    std::string_view h = text::trim(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return is_localhost(h) || is_ipv4_loopback(h) || is_ipv6_loopback(h);
}

}  // namespace quorvel::platform
