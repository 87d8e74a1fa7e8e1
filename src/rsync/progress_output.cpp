// rsync's standard output with --info=progress2: its message lines, without
// the live progress reports among them.
//
// Each report is one write that starts with a carriage return:
//   "\r      3,000,000  99%   52.40MB/s    0:00:00  "            (while a file moves)
//   "\r      3,000,000  99%   52.40MB/s    0:00:00 (xfr#1, to-chk=2/4)"  (a file done)
// A finished file's closing part is padded with spaces to the longest one so
// far, so that a shorter one overwrites a longer one on a terminal. rsync
// writes no line break after a report; the process that wrote it adds one
// before its own next message, but another of rsync's processes (the one that
// names the files kept because they exist) writes its line straight after
// the report. So a report is known by its exact shape, and whatever follows
// it is a message. A name never holds a raw carriage return (rsync writes
// it as "\#015").
#include <optional>

#include "rsync/restore.hpp"

namespace quorvel::rsync {

namespace {

// Reads a report from its start; every step fails on anything else.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    [[nodiscard]] std::size_t at() const { return at_; }
    bool literal(std::string_view s) {
        if (!text_.substr(at_).starts_with(s)) return false;
        at_ += s.size();
        return true;
    }
    // At least `min` characters of `set`.
    bool run_of(std::string_view set, std::size_t min = 1) {
        std::size_t n = 0;
        while (at_ + n < text_.size() && set.find(text_[at_ + n]) != std::string_view::npos) ++n;
        at_ += n;
        return n >= min;
    }
    bool optional_of(std::string_view set) {
        if (at_ < text_.size() && set.find(text_[at_]) != std::string_view::npos) ++at_;
        return true;
    }
    // Up to `max` spaces.
    void spaces_up_to(std::size_t max) {
        while (max > 0 && at_ < text_.size() && text_[at_] == ' ') {
            ++at_;
            --max;
        }
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

constexpr std::string_view k_digits = "0123456789";

// The length of the report at the start of `text` (which starts with '\r'),
// padding included. longest: the longest closing part (" (xfr#N,
// to-chk=N/M)") so far, which pads a shorter one.
std::optional<std::size_t> report_at(std::string_view text, std::size_t& longest) {
    Reader r(text);
    // "\r", bytes, percentage, rate, time (or "??:??:??" while unknown).
    const bool figures = r.literal("\r") && r.run_of(" ", 0) && r.run_of(k_digits) && r.run_of("0123456789,.", 0) &&
                         r.optional_of("KMGTP") && r.run_of(" ") && r.run_of(k_digits) && r.literal("%") &&
                         r.run_of(" ") && r.run_of("0123456789.") && r.optional_of("kKMGTP") && r.literal("B/s") &&
                         r.run_of(" ") && r.run_of("0123456789?") && r.literal(":") && r.run_of("0123456789?", 2) &&
                         r.literal(":") && r.run_of("0123456789?", 2);
    if (!figures) return std::nullopt;
    const std::size_t before_closing = r.at();
    const bool closing = r.literal(" (xfr#") && r.run_of(k_digits) && r.literal(", ") &&
                         (r.literal("to-chk=") || r.literal("ir-chk=")) && r.run_of(k_digits) && r.literal("/") &&
                         r.run_of(k_digits) && r.literal(")");
    if (!closing) {
        Reader moving(text.substr(before_closing));
        if (!moving.literal("  ")) return std::nullopt;
        return before_closing + 2;
    }
    const std::size_t closing_length = r.at() - before_closing;
    if (closing_length > longest) {
        longest = closing_length;
    } else {
        r.spaces_up_to(longest - closing_length);
    }
    return r.at();
}

}  // namespace

std::vector<std::string> message_lines(std::string_view out) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t longest = 0;
    std::size_t at = 0;
    while (at < out.size()) {
        const char c = out[at];
        if (c == '\n') {
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            ++at;
        } else if (c == '\r') {
            if (const auto length = report_at(out.substr(at), longest)) {
                at += *length;
            } else {
                // Not a report of this shape: the text up to the next line
                // break or carriage return is left out, never taken for a
                // message.
                const std::size_t end = out.find_first_of("\r\n", at + 1);
                at = end == std::string_view::npos ? out.size() : end;
            }
        } else {
            line += c;
            ++at;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace quorvel::rsync
