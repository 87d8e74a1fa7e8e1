/*
 * Scans a Markdown text once for the first table under a given heading. markdown_table skips lines
 * until one equals the heading. It then collects rows from lines starting with '|', dropping
 * separator rows, until a non-table line follows rows or a heading comes first. cells_of splits a
 * row on pipes that are not escaped.
 */
#include "gen/markdown_table.hpp"

namespace quorvel::docgen {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

TableRow cells_of(std::string_view line) {
    line = trimmed(line);
    if (line.starts_with('|')) line.remove_prefix(1);
    // A final "\|" is an escaped pipe inside the last cell, not the closing border.
    if (line.ends_with('|') && !line.ends_with("\\|")) line.remove_suffix(1);
    TableRow row;
    std::string cell;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            row.emplace_back(trimmed(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    row.emplace_back(trimmed(cell));
    return row;
}

bool is_separator(const TableRow& row) {
    for (const auto& cell : row) {
        // A separator cell holds only '-' and ':', as ":---:"; an empty cell makes the row a
        // normal one.
        if (cell.empty() || cell.find_first_not_of(":-") != std::string::npos) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<TableRow>> markdown_table(std::string_view markdown, std::string_view heading) {
    bool after_heading = false;
    std::vector<TableRow> rows;
    while (!markdown.empty()) {
        const auto end = markdown.find('\n');
        const std::string_view line = trimmed(markdown.substr(0, end));
        markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);
        if (!after_heading) {
            // Lines are compared after trimming, and only the first matching line counts.
            after_heading = line == heading;
            continue;
        }
        if (line.starts_with('|')) {
            TableRow row = cells_of(line);
            if (!is_separator(row)) rows.push_back(std::move(row));
        } else if (!rows.empty() || line.starts_with('#')) {
            break;  // the table ended, or the next section began without one
        }
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

}  // namespace quorvel::docgen
