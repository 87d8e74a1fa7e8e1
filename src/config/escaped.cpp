/*
 * Renders a configuration value for a message: it walks the code points, writes a backslash escape
 * for quote marks, backslashes and control characters, and copies every other code point as UTF-8.
 * The limit counts code points, not bytes, so a long value of multi-byte characters is cut at the
 * same visible length.
 */
#include "config/escaped.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>

#include "platform/text.hpp"

namespace quorvel::config {

std::string escaped(std::string_view s) {
    constexpr std::size_t k_max_shown = 80;
    std::string out;
    std::size_t shown = 0;
    for (char32_t c : text::code_points(s)) {
        // The 81st code point adds "…" and stops, so at most 80 are shown, and a value of exactly
        // 80 gets no ellipsis.
        if (++shown > k_max_shown) {
            out += "…";
            break;
        }
        switch (c) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            default:
                if (text::is_control(c)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                } else {
                    out += text::encode(c);
                }
        }
    }
    return out;
}

}  // namespace quorvel::config
