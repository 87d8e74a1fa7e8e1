/*
 * Escapes text for roff and turns the README's inline marks into roff font changes. escape_into
 * does the work for each character. roff_inline walks the Markdown from one backtick or asterisk
 * to the next, escapes each plain stretch through escape_into, and switches fonts with \fB, \fI
 * and \fR. escape_into judges a line start from what `out` already holds, so after a font mark
 * `out` ends in a letter and the next stretch continues the line.
 */
#include "gen/roff.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace quorvel::docgen {

namespace {

// Appends the escaped text; a line starts where `out` is empty or ends with a
// line break.
void escape_into(std::string& out, std::string_view text) {
    bool line_start = out.empty() || out.back() == '\n';
    for (const char32_t c : text::code_points(text)) {
        // Only the first code point of a line is checked. line_start is then set from the current
        // code point, so a '.' right after '\n' gets "\&".
        if (line_start && (c == U'.' || c == U'\'')) out += "\\&";
        line_start = c == U'\n';
        if (c == U'\\') {
            out += "\\e";
        } else if (c == U'-') {
            out += "\\-";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // E.g. é (U+00E9) becomes "\[u00E9]". The width of 4 is a minimum, so code points
            // above U+FFFF show more hex digits.
            out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(c));
        }
    }
}

}  // namespace

std::string roff_escape(std::string_view text) {
    std::string out;
    escape_into(out, text);
    return out;
}

std::string roff_inline(std::string_view markdown) {
    std::string out;
    bool in_code = false;
    bool in_italics = false;
    std::size_t pos = 0;
    while (pos < markdown.size()) {
        // When no mark is left, mark is npos and substr takes the rest of the text, so the final
        // stretch is escaped before the loop breaks.
        const auto mark = markdown.find_first_of("`*", pos);
        escape_into(out, markdown.substr(pos, mark - pos));
        if (mark == std::string_view::npos) break;
        if (markdown[mark] == '`') {
            out += in_code ? "\\fR" : "\\fB";
            in_code = !in_code;
            pos = mark + 1;
        } else if (!in_code && markdown.substr(mark, 2) == "**") {
            pos = mark + 2;
        } else if (!in_code) {
            out += in_italics ? "\\fR" : "\\fI";
            in_italics = !in_italics;
            pos = mark + 1;
        } else {
            out += '*';
            pos = mark + 1;
        }
    }
    // An unclosed backtick or asterisk would leave its font on past this text. A single \fR ends
    // both fonts, even when both are open.
    if (in_code || in_italics) out += "\\fR";
    return out;
}

}  // namespace quorvel::docgen
