#pragma once
// Reads a table of a Markdown document, such as the configuration reference
// of the README, so that the man page shows the same table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::docgen {

using TableRow = std::vector<std::string>;

// The first table after the line that equals `heading` (such as
// "## Configuration reference"): its header row first, then its body rows,
// each a list of cells trimmed of spaces; the separator row is left out. A
// "\|" inside a cell is a "|". Nothing when the heading or the table is
// missing.
std::optional<std::vector<TableRow>> markdown_table(std::string_view markdown, std::string_view heading);

}  // namespace quorvel::docgen
