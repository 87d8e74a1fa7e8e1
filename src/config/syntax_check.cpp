#include "config/syntax_check.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "platform/text.hpp"

namespace quorvel::config {

namespace {

struct Fault {
    std::string message;
    std::size_t offset;
};

// A code point (at offset, size bytes) to write as a \u escape instead.
struct Rewrite {
    std::size_t offset;
    std::size_t size;
};

bool is_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Walks the document's structure (headers, key chains, strings, arrays,
// inline tables) and tracks the depth each value would get. On input it
// cannot follow it stops: such a document is not valid TOML, and the reader
// reports the error itself.
class Scanner {
public:
    Scanner(std::string_view text, std::size_t max_depth) : s_(text), max_(max_depth) {}

    std::optional<Fault> run() {
        if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;  // a byte-order mark is skipped by the reader
        std::size_t table_depth = 0;
        while (!fault_) {
            skip_trivia();
            if (at_end() || fault_) break;
            const std::size_t start = i_;
            if (peek() == '[') {
                const bool array_of_tables = peek(1) == '[';
                i_ += array_of_tables ? 2 : 1;
                const std::size_t parts = key_chain();
                if (parts == 0) break;
                skip_blanks();
                if (!take(']') || (array_of_tables && !take(']'))) break;
                // A path through arrays of tables adds one level per array,
                // so every part counts twice to stay on the safe side.
                table_depth = 2 * parts + 1;
                if (!within_limit(table_depth, start) || !line_end()) break;
                continue;
            }
            const std::size_t parts = key_chain();
            if (parts == 0) break;
            skip_blanks();
            if (!take('=')) break;
            if (!value(table_depth + parts, start) || !line_end()) break;
        }
        // Stopped where the text stops being TOML: the reader's error comes
        // from here, but it must not look at a non-ASCII character first.
        if (!fault_ && !at_end() && !is_ascii(peek())) {
            stop_with("unexpected character '" + char_here() + "' outside a quoted string or comment", i_);
        }
        return fault_;
    }

    [[nodiscard]] const std::vector<Rewrite>& rewrites() const { return rewrites_; }

private:
    std::string_view s_;
    std::size_t max_;
    std::size_t i_ = 0;
    std::optional<Fault> fault_;
    std::vector<Rewrite> rewrites_;

    [[nodiscard]] bool at_end() const { return i_ >= s_.size(); }
    [[nodiscard]] char peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
    bool take(char c) {
        if (at_end() || peek() != c) return false;
        ++i_;
        return true;
    }

    bool stop_with(std::string message, std::size_t offset) {
        if (!fault_) fault_ = Fault{std::move(message), offset};
        return false;
    }

    bool within_limit(std::size_t depth, std::size_t where) {
        if (depth <= max_) return true;
        return stop_with(fmt::format("tables or arrays nested more than {} levels deep", max_), where);
    }

    // The code point at i_, as text for a message.
    // Control characters are named by their code ("U+0000"), not written.
    [[nodiscard]] std::string char_here() const {
        const std::u32string one = text::code_points(s_.substr(i_, 4));
        if (one.empty()) return {};
        if (text::is_control(one.front())) return fmt::format("U+{:04X}", static_cast<std::uint32_t>(one.front()));
        return text::encode(one.front());
    }

    // Ends a bare key part.
    static bool is_delimiter(char c) {
        return c != '\0' && std::string_view(" \t\r\n=.[]{},#\"'").find(c) != std::string_view::npos;
    }
    static bool is_bare_key_char(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    void skip_blanks() {
        while (!at_end() && (peek() == ' ' || peek() == '\t')) ++i_;
    }
    void skip_comment() {
        while (!at_end() && peek() != '\n') ++i_;
    }
    // Blanks, line breaks and comments.
    void skip_trivia() {
        for (;;) {
            skip_blanks();
            if (peek() == '#') {
                skip_comment();
            } else if (!at_end() && (peek() == '\n' || peek() == '\r')) {
                ++i_;
            } else {
                return;
            }
        }
    }

    // Ends a number, date, time or boolean, for the reader as for TOML.
    static bool is_value_terminator(char c) {
        return c != '\0' && std::string_view(" \t\r\n]},#").find(c) != std::string_view::npos;
    }

    // Number, date, time or boolean text: everything up to a terminator, as
    // far as the reader reads it. False when there is none here (or it holds a
    // character TOML does not allow outside strings).
    bool scalar() {
        const std::size_t begin = i_;
        while (!at_end() && !is_value_terminator(peek())) {
            if (!is_ascii(peek())) {
                return stop_with("unexpected character '" + char_here() + "' outside a quoted string or comment", i_);
            }
            ++i_;
        }
        return i_ > begin;
    }

    // A scalar in value position; hexadecimal floats are not TOML.
    bool scalar_value() {
        const std::size_t begin = i_;
        if (!scalar()) return false;
        std::string_view token = s_.substr(begin, i_ - begin);
        if (!token.empty() && (token.front() == '+' || token.front() == '-')) token.remove_prefix(1);
        if ((token.starts_with("0x") || token.starts_with("0X")) &&
            token.find_first_of(".pP") != std::string_view::npos) {
            return stop_with("hexadecimal floating-point numbers are not allowed", begin);
        }
        return true;
    }

    // After a header or a key/value pair: only blanks, more scalar text (the
    // time part of a date-time) and a comment may follow on the line.
    bool line_end() {
        for (;;) {
            skip_blanks();
            if (!scalar()) break;
        }
        if (fault_) return false;
        if (peek() == '#') skip_comment();
        return at_end() || peek() == '\n' || peek() == '\r';
    }

    // After a line-ending backslash in a multi-line basic string: the white
    // space up to the next content is trimmed. A non-ASCII character there is
    // content, but the reader cannot look at it safely, so it gets escaped.
    void line_ending_backslash() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++i_;
        if (at_end() || is_ascii(peek())) return;
        std::size_t size = 1;
        while (i_ + size < s_.size() && size < 4 && (static_cast<unsigned char>(s_[i_ + size]) & 0xC0) == 0x80) ++size;
        rewrites_.push_back({i_, size});
        i_ += size;
    }

    // At an opening quote: skips a basic or literal string, single- or
    // multi-line. False when it is not closed.
    bool string() {
        const char q = peek();
        const bool basic = q == '"';
        if (peek(1) == q && peek(2) == q) {
            i_ += 3;
            while (!at_end()) {
                if (basic && peek() == '\\') {
                    ++i_;
                    if (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n') {
                        line_ending_backslash();
                    } else if (!at_end() && !is_ascii(peek())) {
                        return stop_with("invalid escape sequence '\\" + char_here() + "'", i_ - 1);
                    } else {
                        ++i_;
                    }
                } else if (peek() == q && peek(1) == q && peek(2) == q) {
                    i_ += 3;
                    // Up to two more quote marks still belong to the content.
                    for (int k = 0; k < 2 && peek() == q; ++k) ++i_;
                    return true;
                } else {
                    ++i_;
                }
            }
            return false;
        }
        ++i_;
        while (!at_end() && peek() != '\n') {
            const char c = peek();
            if (basic && c == '\\') {
                i_ += 2;
                continue;
            }
            ++i_;
            if (c == q) return true;
        }
        return false;
    }

    // A dotted key; gives the number of parts, 0 when it stops.
    std::size_t key_chain() {
        std::size_t parts = 0;
        for (;;) {
            skip_blanks();
            if (peek() == '"' || peek() == '\'') {
                if (!string()) return 0;
            } else {
                const std::size_t begin = i_;
                while (!at_end() && !is_delimiter(peek())) {
                    if (!is_bare_key_char(peek())) {
                        stop_with("invalid character '" + char_here() + "' in a bare key (quote the key to use it)",
                                  i_);
                        return 0;
                    }
                    ++i_;
                }
                if (i_ == begin) {
                    stop_with("expected a key", i_);
                    return 0;
                }
            }
            ++parts;
            skip_blanks();
            if (!take('.')) return parts;
        }
    }

    // Between the elements of an array or the pairs of an inline table: a
    // separator comes next, or the closing mark. Gives the mark found, or
    // '\0' when neither follows.
    char separator(char closer) {
        for (;;) {
            skip_trivia();
            if (take(',')) return ',';
            if (take(closer)) return closer;
            if (!scalar()) return '\0';
        }
    }

    // A value at the given depth; where is the offset reported on excess.
    // Recursive for arrays and inline tables, bounded by within_limit.
    bool value(std::size_t depth, std::size_t where) {  // NOLINT(misc-no-recursion)
        if (!within_limit(depth, where)) return false;
        skip_blanks();
        const char c = peek();
        if (c == '"' || c == '\'') return string();
        if (c == '[') {
            ++i_;
            for (;;) {
                skip_trivia();
                if (take(']')) return true;
                if (!value(depth + 1, i_)) return false;
                const char sep = separator(']');
                if (sep == ']') return true;
                if (sep != ',') return false;
            }
        }
        if (c == '{') {
            ++i_;
            for (;;) {
                skip_trivia();
                if (take('}')) return true;
                const std::size_t start = i_;
                const std::size_t parts = key_chain();
                if (parts == 0) return false;
                skip_blanks();
                if (!take('=') || !value(depth + parts, start)) return false;
                const char sep = separator('}');
                if (sep == '}') return true;
                if (sep != ',') return false;
            }
        }
        return scalar_value();
    }
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t k = 0; k < offset && k < text.size(); ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        if (b == '\n') {
            ++line;
            column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

std::string escaped(std::string_view utf8_char) {
    const std::u32string cp = text::code_points(utf8_char);
    const auto v = static_cast<std::uint32_t>(cp.empty() ? 0xFFFD : cp.front());
    return v <= 0xFFFF ? fmt::format("\\u{:04X}", v) : fmt::format("\\U{:08X}", v);
}

}  // namespace

std::expected<std::optional<std::string>, SyntaxFault> check_toml_syntax(std::string_view toml_text,
                                                                         std::size_t max_depth) {
    Scanner scanner(toml_text, max_depth);
    if (auto fault = scanner.run()) {
        const auto [line, column] = line_and_column(toml_text, fault->offset);
        return std::unexpected(SyntaxFault{std::move(fault->message), line, column});
    }
    if (scanner.rewrites().empty()) return std::optional<std::string>{};
    std::string out;
    out.reserve(toml_text.size() + 8 * scanner.rewrites().size());
    std::size_t done = 0;
    for (const auto& r : scanner.rewrites()) {
        out.append(toml_text.substr(done, r.offset - done));
        out += escaped(toml_text.substr(r.offset, r.size));
        done = r.offset + r.size;
    }
    out.append(toml_text.substr(done));
    return std::optional<std::string>{std::move(out)};
}

}  // namespace quorvel::config
