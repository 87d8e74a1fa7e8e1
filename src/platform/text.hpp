#pragma once
// Text helpers on UTF-8: Unicode White_Space and Cc classification, trimming,
// lossy decoding, and the small string utilities the program needs everywhere.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::text {

// Unicode White_Space property.
bool is_white_space(char32_t c);
// Unicode general category Cc.
bool is_control(char32_t c);

// Decodes UTF-8, replacing every invalid sequence with U+FFFD.
std::string decode_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Code points of valid UTF-8 text (invalid bytes become U+FFFD).
std::u32string code_points(std::string_view utf8);
std::string encode(char32_t c);

// White space removed at both ends (Unicode definition).
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);
// The last word of the text, words being separated by white space (Unicode
// definition); empty when there is none.
std::string last_word(std::string_view s);
// True when any code point is white space or a control character.
bool has_space_or_control(std::string_view s);
bool has_control(std::string_view s);

// Lossy decode, then trim.
std::string decode_trimmed(std::string_view bytes);

// Splits at "\n", dropping one "\r" right before each "\n". Text after the last
// line feed, when not empty, is a last line. Empty lines are kept.
std::vector<std::string> split_lines(std::string_view s);

// First line of the text (before the first line feed, without a trailing CR).
std::string first_line(std::string_view s);

// Removes every trailing '/'.
std::string_view strip_trailing_slashes(std::string_view s);
std::string_view strip_slashes_both(std::string_view s);

// Reads a fixed-width text: `pattern` holds 'd' where `s` must have an
// ASCII digit and the very character everywhere else. The value of each run
// of digits goes to `numbers`, in order; false when `s` does not fit the
// pattern or has more runs than `numbers` has room for.
bool read_fixed_width(std::string_view s, std::string_view pattern, std::span<int> numbers);

// Arguments joined with single spaces; an argument holding a space is shown
// between single quotes (display only, nothing escaped).
std::string display_command(std::string_view program, const std::vector<std::string>& args);

}  // namespace quorvel::text
