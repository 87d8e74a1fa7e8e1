// rsync's exclude patterns as rclone filter rules with the same meaning.
//
// rsync: a pattern without '/' (other than a trailing one) and without "**"
// is matched against the last name of a path; otherwise against the whole
// path, at any name boundary unless it starts with '/'. A match on a folder
// leaves out the folder and all it holds; a trailing '/' matches folders
// only. '*' and '?' stay within one name, "**" crosses names. rclone: the
// same, except that a rule matches files only unless it ends in "/**" (which
// then also leaves out the folder itself, and with it an empty one), a rule
// never sees the source folder's own name, '{' and '}' choose, a backslash
// before a letter is a regular expression escape, and a character class is
// handed to Go's regular expressions.
#include "rclone/exclude_rules.hpp"

#include <algorithm>
#include <expected>

namespace quorvel::rclone {

namespace {

struct Token {
    enum class Kind { Literal, Star, DoubleStar, Question, Class };
    Kind kind = Kind::Literal;
    char literal = 0;
    bool negated = false;  // a class: any character but these
    std::string set;       // a class: its characters and ranges
};

Token token(Token::Kind kind, char literal = 0) {
    Token t;
    t.kind = kind;
    t.literal = literal;
    return t;
}

using Element = std::vector<Token>;  // one name of a path

struct Pattern {
    bool anchored = false;
    bool folders_only = false;
    std::vector<Element> elements;
};

bool is_double_star(const Element& e) {
    return e.size() == 1 && e.front().kind == Token::Kind::DoubleStar;
}

// A class after its '[' (at `at`); `at` ends after its ']'.
std::expected<Token, std::string> read_class(std::string_view body, std::size_t& at) {
    Token t = token(Token::Kind::Class);
    if (at < body.size() && (body[at] == '!' || body[at] == '^')) {
        t.negated = true;
        ++at;
    }
    if (at < body.size() && body[at] == ']')
        return std::unexpected("a character class that starts with ']' has no rclone form");
    for (; at < body.size() && body[at] != ']'; ++at) {
        const char c = body[at];
        if (c == '[' || c == '\\')
            return std::unexpected(std::string("a character class holding '") + c +
                                   "' (named classes such as [:alpha:], escapes) has no rclone form");
        if (c == '/') return std::unexpected("a character class holding '/' never matches in rsync");
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::unexpected(
                "a character class holding a non-ASCII character: rsync compares it byte by byte, rclone as one "
                "character");
        t.set += c;
    }
    if (at == body.size()) return std::unexpected("a '[' without its closing ']'");
    if (t.set.empty()) return std::unexpected("an empty character class");
    ++at;
    return t;
}

std::expected<Pattern, std::string> parse(std::string_view text) {
    if (text.empty()) return std::unexpected("it is empty");
    if (text == "!") return std::unexpected("rsync reads a lone '!' as clearing the exclude list");
    if (text.starts_with("+ ") || text.starts_with("- "))
        return std::unexpected("rsync reads a leading '" + std::string(text.substr(0, 2)) +
                               "' as a rule of its own (include or exclude), not as part of a name");
    Pattern p;
    std::string_view body = text;
    if (body.starts_with('/')) {
        p.anchored = true;
        body.remove_prefix(1);
    }
    if (body.ends_with("/***")) {
        // rsync: the folder and everything in it, as with a trailing '/'.
        p.folders_only = true;
        body.remove_suffix(4);
    } else if (body.ends_with('/')) {
        p.folders_only = true;
        body.remove_suffix(1);
    }
    if (body.empty()) return std::unexpected("it names no file or folder");
    if (body.find("***") != std::string_view::npos)
        return std::unexpected("rsync gives '***' a meaning only at the end, after a '/'");
    // rsync reads wildcards and backslash escapes only in a pattern that
    // holds one of these; elsewhere every character is itself.
    const bool wild = body.find_first_of("*?[") != std::string_view::npos;
    p.elements.emplace_back();
    for (std::size_t at = 0; at < body.size();) {
        const char c = body[at];
        Element& current = p.elements.back();
        if (c == '/') {
            if (current.empty()) return std::unexpected("it holds an empty name ('//')");
            p.elements.emplace_back();
            ++at;
        } else if (wild && c == '\\') {
            if (at + 1 == body.size()) return std::unexpected("it ends in an escaping '\\'");
            if (body[at + 1] == '/') return std::unexpected("an escaped '/' has no rclone form");
            current.push_back(token(Token::Kind::Literal, body[at + 1]));
            at += 2;
        } else if (wild && c == '*') {
            const bool twice = at + 1 < body.size() && body[at + 1] == '*';
            current.push_back(token(twice ? Token::Kind::DoubleStar : Token::Kind::Star));
            at += twice ? 2 : 1;
        } else if (wild && c == '?') {
            current.push_back(token(Token::Kind::Question));
            ++at;
        } else if (wild && c == '[') {
            ++at;
            auto t = read_class(body, at);
            if (!t) return std::unexpected(std::move(t.error()));
            current.push_back(std::move(*t));
        } else {
            current.push_back(token(Token::Kind::Literal, c));
            ++at;
        }
    }
    const Element& first = p.elements.front();
    const bool double_star_inside =
        std::any_of(first.begin(), first.end(), [](const Token& t) { return t.kind == Token::Kind::DoubleStar; }) &&
        !is_double_star(first);
    if (double_star_inside)
        return std::unexpected(
            "'**' inside the first name of a pattern can match across the source folder's own name, which rclone "
            "does not see; write '**' as a whole name (\"**/x\") or start with a name");
    return p;
}

std::string render(const Element& e) {
    std::string out;
    for (const Token& t : e) {
        switch (t.kind) {
            case Token::Kind::Literal:
                // rclone's own wildcard and escape characters; it quotes the rest.
                if (std::string_view("*?[]{}\\").find(t.literal) != std::string_view::npos) out += '\\';
                out += t.literal;
                break;
            case Token::Kind::Star:
                out += '*';
                break;
            case Token::Kind::DoubleStar:
                out += "**";
                break;
            case Token::Kind::Question:
                out += '?';
                break;
            case Token::Kind::Class:
                // rsync's negated class never matches '/'; a regular expression's does.
                out += '[';
                if (t.negated) out += "^/";
                out += t.set;
                out += ']';
                break;
        }
    }
    return out;
}

std::string render(std::vector<Element>::const_iterator first, std::vector<Element>::const_iterator last) {
    std::string out;
    for (auto it = first; it != last; ++it) {
        if (it != first) out += '/';
        out += render(*it);
    }
    return out;
}

bool in_class(const Token& t, unsigned char c) {
    bool found = false;
    const std::string& s = t.set;
    for (std::size_t i = 0; i < s.size() && !found; ++i) {
        const auto low = static_cast<unsigned char>(s[i]);
        if (i + 2 < s.size() && s[i + 1] == '-') {
            found = c >= low && c <= static_cast<unsigned char>(s[i + 2]);
            i += 2;
        } else {
            found = c == low;
        }
    }
    return found != t.negated;
}

bool is_star(const Token& t) {
    return t.kind == Token::Kind::Star || t.kind == Token::Kind::DoubleStar;
}

bool matches_one(const Token& t, unsigned char c) {
    switch (t.kind) {
        case Token::Kind::Literal:
            return c == static_cast<unsigned char>(t.literal);
        case Token::Kind::Question:
            return true;
        case Token::Kind::Class:
            return in_class(t, c);
        case Token::Kind::Star:
        case Token::Kind::DoubleStar:
            break;
    }
    return false;
}

// Whether one name (no '/') matches an element, byte by byte as rsync does:
// on a mismatch the last star takes one more character.
bool matches(const Element& e, std::string_view name) {
    std::size_t t = 0;
    std::size_t n = 0;
    std::optional<std::size_t> star;
    std::size_t star_n = 0;
    while (n < name.size()) {
        if (t < e.size() && is_star(e[t])) {
            star = t++;
            star_n = n;
        } else if (t < e.size() && matches_one(e[t], static_cast<unsigned char>(name[n]))) {
            ++t;
            ++n;
        } else if (star) {
            t = *star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (t < e.size() && is_star(e[t])) ++t;
    return t == e.size();
}

// The rules for paths that match `elements` (after `prefix`, "/" for the
// top of the source folder). A match leaves out a folder with all it holds.
void add_rules(const std::string& prefix, std::vector<Element>::const_iterator first,
               std::vector<Element>::const_iterator last, bool folders_only, std::vector<std::string>& rules) {
    if (last - first == 1 && is_double_star(*first)) {
        rules.push_back(prefix + (folders_only ? "*/**" : "**"));
    } else if (is_double_star(*(last - 1))) {
        // rsync's "X/**" matches what X holds but not X itself, which stays
        // (empty); rclone's would leave X out too.
        const std::string base = prefix + render(first, last - 1);
        if (!folders_only) rules.push_back(base + "/*");
        rules.push_back(base + "/*/**");
    } else {
        const std::string glob = prefix + render(first, last);
        if (!folders_only) rules.push_back(glob);
        rules.push_back(glob + "/**");
    }
}

class Translation {
public:
    Translation(std::string_view folder, bool is_folder) : folder_(folder), is_folder_(is_folder) {}

    void add(const Pattern& p) {
        const auto& e = p.elements;
        if (!p.anchored) add_rules("", e.begin(), e.end(), p.folders_only, rules_);
        // Unanchored, a pattern of one name is matched against the last name of
        // a path (the source's own one among them), one of several names from any
        // name on (from the source's own name too, like an anchored one).
        if (p.anchored || e.size() > 1 || is_double_star(e.front()))
            add_from_top(p);
        else if (matches(e.front(), folder_))
            leave_out_source(p);
    }

    SourceExcludes result() const {
        SourceExcludes out{whole_, {}};
        for (const std::string& rule : rules_) {
            std::string arg = "--exclude=" + rule;
            if (std::find(out.args.begin(), out.args.end(), arg) == out.args.end()) out.args.push_back(std::move(arg));
        }
        return out;
    }

private:
    // A pattern matched from the top of the snapshot, where the source's own
    // name is the first.
    void add_from_top(const Pattern& p) {
        const auto& e = p.elements;
        if (is_double_star(e.front())) {
            // "**" is the source's name and any folders below it: the rest
            // matches at any depth of the source folder.
            if (e.size() == 1)
                leave_out_source(p);
            else
                add_rules("", e.begin() + 1, e.end(), p.folders_only, rules_);
        } else if (matches(e.front(), folder_)) {
            if (e.size() == 1)
                leave_out_source(p);
            else
                add_rules("/", e.begin() + 1, e.end(), p.folders_only, rules_);
        }
    }

    void leave_out_source(const Pattern& p) {
        if (!p.folders_only || is_folder_) whole_ = true;
    }

    std::string_view folder_;
    bool is_folder_;
    bool whole_ = false;
    std::vector<std::string> rules_;
};

}  // namespace

std::optional<std::string> exclude_refusal(std::string_view pattern) {
    const auto parsed = parse(pattern);
    if (parsed) return std::nullopt;
    return parsed.error();
}

SourceExcludes source_excludes(const std::vector<std::string>& patterns, std::string_view folder, bool is_folder) {
    Translation t(folder, is_folder);
    for (const std::string& pattern : patterns) {
        if (auto p = parse(pattern)) t.add(*p);
    }
    return t.result();
}

}  // namespace quorvel::rclone
