#pragma once
// The man page quorvel(1): a hand-written roff template whose placeholders
// are filled from the program's own help and from the README's table of
// configuration keys.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gen/help_page.hpp"
#include "gen/markdown_table.hpp"
#include "platform/error.hpp"

namespace quorvel::docgen {

struct ManInput {
    std::string version;  // "quorvel 0.1.0 (53ad3a6, 2026-12-15)", as --version prints it
    HelpPage top;
    std::vector<std::pair<std::string, HelpPage>> commands;  // name and its help, in the order of the top help
    std::vector<TableRow> keys;                              // the README's key table, header row first
};

// The columns the key table must have, in this order.
inline constexpr std::string_view k_key_columns[] = {"table", "key", "type", "default", "backends", "meaning"};

// Fills the template's placeholders: @TITLE@ (the .TH line), @NAME@ (the
// NAME line), @SYNOPSIS@, @OPTIONS@ (the global options), @COMMANDS@ (one
// subsection per command) and @KEYS@ (one subsection per configuration
// table). Fails when a placeholder is missing from the template, when the
// key table does not have the expected columns, or when a row has another
// number of cells.
Result<std::string> man_page(std::string_view templ, const ManInput& in);

}  // namespace quorvel::docgen
