/*
 * The decoding functions share one decoder, next_code_point. It returns a code point or U+FFFD and
 * tells the caller whether the bytes were valid. decode_lossy, is_valid_utf8, code_points and trim
 * differ only in what they do with that flag. The line, slash and fixed-width helpers work on
 * plain bytes.
 */
#include "platform/text.hpp"

namespace quorvel::text {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

namespace {

constexpr char32_t k_replacement = 0xFFFD;

// Reads one code point at s[i]; advances i. Invalid sequences yield U+FFFD and
// consume one byte (or the maximal invalid prefix), never reading past the end.
char32_t next_code_point(std::string_view s, size_t& i, bool& valid) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    valid = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF, and stray continuation bytes 0x80 to 0xBF, fall to
    // the else branch. For the euro sign E2 82 AC: len is 3, cp starts at 0x2, becomes 0x82, then
    // (0x82 << 6) | 0x2C = 0x20AC.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++i;
        valid = false;
        return k_replacement;
    }
    size_t j = i + 1;
    for (int k = 1; k < len; ++k, ++j) {
        // A missing or non-continuation byte ends the sequence where it stands: for E2 82 41, E2
        // 82 is consumed as one U+FFFD and 0x41 is read next.
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            i = j;
            valid = false;
            return k_replacement;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    // Overlong forms are rejected (E0 80 80 gives cp 0, below min 0x800), as are values above
    // U+10FFFF and UTF-16 surrogates. Only the lead byte is consumed, so each following
    // continuation byte then decodes as its own U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        i += 1;
        valid = false;
        return k_replacement;
    }
    i = j;
    return cp;
}

}  // namespace

// Writes the 1 to 4 byte form. For U+00E9, 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29 give C3 A9.
// Callers here pass decoded values or U+FFFD.
std::string encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const size_t start = i;
        bool valid = true;
        const char32_t cp = next_code_point(bytes, i, valid);
        // Valid sequences are copied byte for byte. Each invalid one becomes the three bytes EF BF
        // BD, so the result can grow past the reserved size.
        if (valid) {
            out.append(bytes.substr(start, i - start));
        } else {
            out += encode(cp);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        bool valid = true;
        next_code_point(bytes, i, valid);
        if (!valid) return false;
    }
    return true;
}

std::u32string code_points(std::string_view utf8) {
    std::u32string out;
    size_t i = 0;
    while (i < utf8.size()) {
        bool valid = true;
        // The valid flag is not read: invalid bytes just appear as U+FFFD.
        out += next_code_point(utf8, i, valid);
    }
    return out;
}

std::string_view trim(std::string_view s) {
    // Walk forward over leading white space.
    size_t begin = 0;
    while (begin < s.size()) {
        size_t i = begin;
        bool valid = true;
        const char32_t cp = next_code_point(s, i, valid);
        // Invalid bytes count as non-white-space, so they stop the walk and are kept.
        if (!valid || !is_white_space(cp)) break;
        begin = i;
    }
    // Find the end of the last non-white-space code point.
    size_t end = begin;
    size_t i = begin;
    while (i < s.size()) {
        bool valid = true;
        const char32_t cp = next_code_point(s, i, valid);
        // end moves past every code point that is not white space, so it settles after the last
        // one. For two spaces, "a b", a space and a tab, begin is 2 and end is 5, giving "a b".
        if (!valid || !is_white_space(cp)) end = i;
    }
    return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) {
    return trim(s).empty();
}

std::string last_word(std::string_view s) {
    // Walks back over the trimmed text's code points to the nearest white space: "cp -r  a/b"
    // gives "a/b". Invalid bytes in the word come back as U+FFFD.
    const std::u32string points = code_points(trim(s));
    std::size_t begin = points.size();
    while (begin > 0 && !is_white_space(points[begin - 1])) --begin;
    std::string word;
    for (std::size_t i = begin; i < points.size(); ++i) word += encode(points[i]);
    return word;
}

bool has_space_or_control(std::string_view s) {
    // Invalid bytes decode to U+FFFD, which is neither white space nor a control character, so
    // invalid UTF-8 alone does not make this true.
    for (char32_t c : code_points(s)) {
        if (is_white_space(c) || is_control(c)) return true;
    }
    return false;
}

bool has_control(std::string_view s) {
    for (char32_t c : code_points(s)) {
        if (is_control(c)) return true;
    }
    return false;
}

std::string decode_trimmed(std::string_view bytes) {
    // The trimmed view points into the temporary decoded string. Copying it into a std::string
    // before that temporary is destroyed at the end of the statement keeps the result valid.
    return std::string(trim(decode_lossy(bytes)));
}

std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> lines;
    size_t start = 0;
    // A final line feed adds no empty last line, and empty input gives an empty vector; "a\n\nb"
    // gives "a", "", "b".
    while (start < s.size()) {
        const size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(s.substr(start));
            break;
        }
        std::string_view line = s.substr(start, nl - start);
        // Only one CR per line is dropped: "a\r\r\n" gives "a\r".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = nl + 1;
    }
    return lines;
}

std::string first_line(std::string_view s) {
    // With no line feed, find returns npos and substr takes the whole text.
    std::string_view line = s.substr(0, s.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

std::string_view strip_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

// "//a/b//" becomes "a/b"; a text of only slashes becomes empty.
std::string_view strip_slashes_both(std::string_view s) {
    s = strip_trailing_slashes(s);
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    return s;
}

bool read_fixed_width(std::string_view s, std::string_view pattern, std::span<int> numbers) {
    if (s.size() != pattern.size()) return false;
    std::size_t run = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != 'd') {
            if (s[i] != pattern[i]) return false;
            continue;
        }
        if (s[i] < '0' || s[i] > '9') return false;
        // A digit right after another 'd' extends the current run: for 2026, numbers[run - 1] goes
        // 2, 20, 202, 2026. run is at least 1 here, because the previous position was a digit that
        // started or extended a run.
        if (i > 0 && pattern[i - 1] == 'd') {
            numbers[run - 1] = numbers[run - 1] * 10 + (s[i] - '0');
        } else if (run < numbers.size()) {
            numbers[run++] = s[i] - '0';
        } else {
            return false;
        }
    }
    return true;
}

std::string display_command(std::string_view program, const std::vector<std::string>& args) {
    std::string out(program);
    for (const auto& a : args) {
        out += ' ';
        // Only a space triggers quoting; tabs and quotes inside an argument stay as they are.
        // Program cp with "a" and "my file" gives cp a 'my file'.
        if (a.find(' ') != std::string::npos) {
            out += '\'';
            out += a;
            out += '\'';
        } else {
            out += a;
        }
    }
    return out;
}

}  // namespace quorvel::text
