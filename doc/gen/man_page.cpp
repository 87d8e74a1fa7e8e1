/*
 * Builds the roff text of quorvel(1) by replacing six placeholder lines of a template. man_page
 * first renders the key table, so a bad README fails early. It then derives the .TH line from the
 * version string and the other sections from the parsed help pages. option_heading and
 * option_entry format options for both the global options and each command. Help and README text
 * passes through roff_escape or roff_inline before it is inserted.
 */
#include "gen/man_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>

#include "gen/roff.hpp"

namespace quorvel::docgen {

namespace {

// "quorvel 0.1.0 (53ad3a6, 2026-12-15)": the release and the date.
std::pair<std::string, std::string> release_and_date(std::string_view version) {
    // Without " (" the whole string is the release and the date stays empty, as for "quorvel
    // 0.2.0".
    std::string release(version.substr(0, version.find(" (")));
    std::string date;
    if (const auto comma = version.rfind(", "); comma != std::string_view::npos) {
        date = std::string(version.substr(comma + 2));
        if (date.ends_with(')')) date.pop_back();
    }
    return {release, date};
}

std::string without_backticks(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (c != '`') out += c;
    }
    return out;
}

bool is_help(const HelpOption& o) {
    return o.has_name("--help");
}

// "\fB\-t\fR, \fB\-\-target\fR \fITARGET\fR"
std::string option_heading(const HelpOption& o) {
    std::string out;
    for (const auto& name : o.names) {
        if (!out.empty()) out += ", ";
        // Positional names are set in italics and option names in bold.
        out += o.is_positional() ? "\\fI" + roff_escape(name) + "\\fR" : "\\fB" + roff_escape(name) + "\\fR";
    }
    // A positional already reads as its own placeholder, so its value name is not repeated.
    if (!o.value.empty() && !o.is_positional()) out += " \\fI" + roff_escape(o.value) + "\\fR";
    if (o.repeatable) out += " \\&...";
    return out;
}

// How a required argument appears in the synopsis: "\fB\-t\fR \fITARGET\fR",
// "\fIaction\fR", or the allowed values of a positional ("show|install").
std::string synopsis_word(const HelpOption& o) {
    // Only the first name appears in the synopsis, "-t" rather than "--target".
    if (!o.is_positional()) {
        std::string out = "\\fB" + roff_escape(o.names.front()) + "\\fR";
        if (!o.value.empty()) out += " \\fI" + roff_escape(o.value) + "\\fR";
        return out;
    }
    if (o.choices.empty()) return "\\fI" + roff_escape(o.names.front()) + "\\fR";
    std::string out;
    for (const auto& choice : o.choices) {
        if (!out.empty()) out += "|";
        out += "\\fB" + roff_escape(choice) + "\\fR";
    }
    return out;
}

std::string option_entry(const HelpOption& o) {
    std::string text = roff_inline(o.description);
    std::vector<std::string> notes;
    if (o.required) notes.emplace_back("required");
    // Notes come in a fixed order and are joined in one parenthesis, as in "(required; default:
    // 22)".
    if (!o.choices.empty()) notes.push_back("one of: " + roff_escape(fmt::format("{}", fmt::join(o.choices, ", "))));
    if (!o.default_value.empty()) notes.push_back("default: " + roff_escape(o.default_value));
    if (!o.excludes.empty()) notes.push_back("not with " + roff_escape(fmt::format("{}", fmt::join(o.excludes, ", "))));
    if (!notes.empty()) {
        if (!text.empty()) text += ' ';
        text += "(" + fmt::format("{}", fmt::join(notes, "; ")) + ")";
    }
    return ".TP\n" + option_heading(o) + "\n" + text + "\n";
}

std::string options_of(const HelpPage& page, bool with_help) {
    std::string out;
    for (const auto& g : page.groups) {
        std::string entries;
        for (const auto& o : g.options) {
            if (with_help || !is_help(o)) entries += option_entry(o);
        }
        // A group whose only option was --help gets no heading at all.
        if (entries.empty()) continue;
        // The plain "Options" group needs no subheading; other groups get an italic title line.
        if (g.title != "Options") out += ".PP\n\\fI" + roff_escape(g.title) + ":\\fR\n";
        out += entries;
    }
    return out;
}

std::string synopsis(const ManInput& in) {
    std::string out;
    for (const auto& [name, page] : in.commands) {
        std::string line = "\\fBquorvel\\fR [\\fIglobal options\\fR] \\fB" + roff_escape(name) + "\\fR";
        // All optional arguments of a command are folded into a single "[options]".
        bool optional_left = false;
        for (const auto& g : page.groups) {
            for (const auto& o : g.options) {
                if (is_help(o)) continue;
                if (o.required) {
                    line += " " + synopsis_word(o);
                } else {
                    optional_left = true;
                }
            }
        }
        if (optional_left) line += " [\\fIoptions\\fR]";
        // .br separates the lines without putting a break before the first.
        if (!out.empty()) out += ".br\n";
        out += line + "\n";
    }
    out += ".br\n\\fBquorvel \\-\\-help\\fR | \\fBquorvel \\-\\-version\\fR\n";
    return out;
}

std::string commands_of(const ManInput& in) {
    std::string out;
    for (const auto& [name, page] : in.commands) {
        // The subsection title is the command's usage line, or "quorvel NAME" when its help has
        // none.
        out += ".SS \"" + roff_escape(page.usage.empty() ? "quorvel " + name : page.usage) + "\"\n";
        out += roff_inline(page.description) + "\n";
        // --help is left out of each command but kept among the global options.
        out += options_of(page, false);
    }
    return out;
}

Result<std::string> keys_of(const std::vector<TableRow>& rows) {
    const std::size_t columns = std::size(k_key_columns);
    // The header must match k_key_columns cell for cell and in order.
    if (rows.empty() || !std::ranges::equal(rows.front(), k_key_columns)) {
        return fail(fmt::format("the key table's columns must be: {}", fmt::join(k_key_columns, " | ")));
    }
    std::string out;
    std::string table;
    for (const auto& row : rows | std::views::drop(1)) {
        if (row.size() != columns) {
            // Names the row by its key cell, or "?" when the row has no second cell.
            return fail(fmt::format("the key table's row of {} has {} cells instead of {}",
                                    row.size() > 1 ? row[1] : "?", row.size(), columns));
        }
        // A new subsection starts whenever the first cell changes, so rows of one table must be
        // adjacent or its title appears twice.
        if (row[0] != table) {
            table = row[0];
            out += ".SS \"" + roff_escape(without_backticks(table)) + "\"\n";
        }
        out += ".TP\n\\fB" + roff_escape(without_backticks(row[1])) + "\\fR\n";
        // Each key shows its type, default and backends on one line, then its meaning after a line
        // break.
        out += roff_inline(row[2]) + "; default: " + roff_inline(row[3]) + "; used by: " + roff_inline(row[4]) +
               ".\n.br\n" + roff_inline(row[5]) + "\n";
    }
    return out;
}

}  // namespace

Result<std::string> man_page(std::string_view templ, const ManInput& in) {
    auto keys = keys_of(in.keys);
    if (!keys) return fail(std::move(keys.error()));
    const auto [release, date] = release_and_date(in.version);
    const std::pair<std::string_view, std::string> fills[] = {
        {"@TITLE@", fmt::format(".TH QUORVEL 1 \"{}\" \"{}\" \"User Commands\"", date, roff_escape(release))},
        {"@NAME@", "quorvel \\- " + roff_inline(in.top.description)},
        {"@SYNOPSIS@", synopsis(in)},
        {"@OPTIONS@", options_of(in.top, true)},
        {"@COMMANDS@", commands_of(in)},
        {"@KEYS@", *keys},
    };
    // Each placeholder stands on a line of its own.
    std::string out = "\n" + std::string(templ);
    // The leading "\n" added above lets a placeholder on the template's first line match
    // "\n@X@\n"; substr(1) removes it at the end.
    for (const auto& [placeholder, text] : fills) {
        const std::string line = "\n" + std::string(placeholder) + "\n";
        // Only the first occurrence of each placeholder is replaced.
        const auto at = out.find(line);
        if (at == std::string::npos) {
            return fail(fmt::format("the man page template has no line {}", placeholder));
        }
        std::string fill = text;
        if (!fill.ends_with('\n')) fill += '\n';
        // Replaces the placeholder and its newline but keeps the newline before it: for
        // "\n@NAME@\n" that is 7 characters. fill always ends with a newline, so the following
        // line stays separate.
        out.replace(at + 1, line.size() - 1, fill);
    }
    return out.substr(1);
}

}  // namespace quorvel::docgen
