/*
 * Parses a help text line by line into a HelpPage. parse_help puts every line before the "Usage: "
 * line into the description. After that, an unindented line ending in ":" starts a section and a
 * two-space-indented line is an entry. Deeper lines extend the last entry's description through a
 * pointer that each title resets. option_of splits an option entry's left column into names,
 * value, default, choices, excludes and the required and repeatable marks. Entries under a title
 * equal to "Subcommands", in any case, become subcommands instead of options.
 */
#include "gen/help_page.hpp"

#include <algorithm>
#include <cctype>

namespace quorvel::docgen {

namespace {

// Stops once the rest is empty, so a final newline adds no empty last line, while blank lines in
// the middle stay: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Counts only spaces, so a tab-indented line has indent 0; a line of spaces alone counts as fully
// indented.
std::size_t indent_of(std::string_view line) {
    const auto first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
}

// Joins pieces with one space so that wrapped lines read as one sentence; a blank piece adds
// nothing, not even the space.
void append_words(std::string& to, std::string_view more) {
    more = trimmed(more);
    if (more.empty()) return;
    if (!to.empty()) to += ' ';
    to += more;
}

// Trims after stripping so the next suffix test sees no trailing space. option_of drops "REQUIRED"
// before "...", so "SOURCES ... REQUIRED" sets both marks.
bool drop_suffix(std::string_view& s, std::string_view suffix) {
    if (!s.ends_with(suffix)) return false;
    s.remove_suffix(suffix.size());
    s = trimmed(s);
    return true;
}

// "-t,--target TARGET REQUIRED", "--port PORT:INT in [0 - 65535]=22",
// "--source SOURCES ...", "--dry-run".
HelpOption option_of(std::string_view left) {
    HelpOption o;
    const auto space = left.find(' ');
    std::string_view names = left.substr(0, space);
    // A bare flag has no space, so its rest is empty and it keeps no value.
    std::string_view rest = space == std::string_view::npos ? std::string_view{} : trimmed(left.substr(space + 1));
    while (!names.empty()) {
        const auto comma = names.find(',');
        o.names.emplace_back(names.substr(0, comma));
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
    }
    // "Excludes: --a --b" follows the value, when there is one.
    if (const auto at = rest.find("Excludes:"); at != std::string_view::npos) {
        // The 9 skips "Excludes:" itself; each space-separated word after it is one excluded
        // option.
        std::string_view list = trimmed(rest.substr(at + 9));
        while (!list.empty()) {
            const auto gap = list.find(' ');
            o.excludes.emplace_back(list.substr(0, gap));
            if (gap == std::string_view::npos) break;
            list = trimmed(list.substr(gap + 1));
        }
        rest = trimmed(rest.substr(0, at));
    }
    o.required = drop_suffix(rest, "REQUIRED");
    o.repeatable = drop_suffix(rest, "...");
    // Takes the last '=', so "PORT:INT in [0 - 65535]=22" gives the default "22" and leaves
    // "PORT:INT in [0 - 65535]".
    if (const auto eq = rest.rfind('='); eq != std::string_view::npos) {
        o.default_value = std::string(rest.substr(eq + 1));
        rest = rest.substr(0, eq);
    }
    // The value name ends at the first ':' or space: "PORT:INT in ..." gives "PORT", and
    // "ACTION:{show,install}" gives "ACTION".
    o.value = std::string(rest.substr(0, rest.find_first_of(": ")));
    if (const auto open = rest.find(":{"); open != std::string_view::npos) {
        std::string_view list = rest.substr(open + 2);
        list = list.substr(0, list.find('}'));
        while (!list.empty()) {
            const auto comma = list.find(',');
            o.choices.emplace_back(trimmed(list.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
    }
    return o;
}

// Ignores case, and std::ranges::equal also needs equal lengths, so "SUBCOMMANDS" matches but
// "Subcommands list" does not.
bool same_title(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

bool HelpOption::has_name(std::string_view name) const {
    return std::ranges::find(names, name) != names.end();
}

HelpPage parse_help(std::string_view text) {
    HelpPage page;
    bool before_usage = true;
    bool in_subcommands = false;
    // These point into vectors of page that grow. Each is set again right after its own
    // emplace_back, before it is next used.
    HelpGroup* group = nullptr;
    std::string* last_description = nullptr;  // where a continuation line goes
    for (const std::string_view line : lines_of(text)) {
        if (before_usage) {
            if (line.starts_with("Usage: ")) {
                page.usage = std::string(trimmed(line.substr(7)));
                before_usage = false;
            } else {
                append_words(page.description, line);
            }
            continue;
        }
        // Blank lines are skipped without ending an entry, so continuation lines may follow a
        // blank one.
        if (trimmed(line).empty()) continue;
        const std::size_t indent = indent_of(line);
        if (indent == 0 && line.ends_with(':')) {
            const std::string_view title = line.substr(0, line.size() - 1);
            in_subcommands = same_title(title, "Subcommands");
            group = nullptr;
            last_description = nullptr;
            // The Subcommands section gets no group, so its entries go to page.subcommands.
            if (!in_subcommands) group = &page.groups.emplace_back(HelpGroup{std::string(title), {}});
            continue;
        }
        if (indent == 2) {
            const std::string_view entry = line.substr(2);
            // The left column ends at the first double space, so single-spaced parts such as
            // "-t,--target TARGET REQUIRED" stay together; append_words trims the right part.
            const auto gap = entry.find("  ");
            const std::string_view left = entry.substr(0, gap);
            const std::string_view right = gap == std::string_view::npos ? std::string_view{} : entry.substr(gap);
            if (in_subcommands) {
                auto& sub = page.subcommands.emplace_back(HelpSubcommand{std::string(left), {}});
                append_words(sub.description, right);
                last_description = &sub.description;
            } else if (group) {
                auto& o = group->options.emplace_back(option_of(left));
                append_words(o.description, right);
                last_description = &o.description;
            }
            continue;
        }
        // Lines indented by exactly one space, or deeper lines before any entry, are ignored.
        if (indent > 2 && last_description) append_words(*last_description, line);
    }
    return page;
}

}  // namespace quorvel::docgen
