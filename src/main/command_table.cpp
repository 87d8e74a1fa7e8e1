/*
 * Maps parsed subcommands to command records by comparing pointers, so a row matches only the very
 * parser object it was added with. unmapped lets a check find subcommands without a row before
 * anything runs; build then runs the row of the subcommand that was read.
 */
#include "main/command_table.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace quorvel::cli {

void CommandTable::add(const CLI::App& subcommand, Builder build) {
    rows_.push_back(Row{&subcommand, std::move(build)});
}

std::vector<std::string> CommandTable::unmapped(const CLI::App& app) const {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        const bool mapped = std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r.subcommand == sub; });
        if (!mapped) names.push_back(sub->get_name());
    }
    return names;
}

Result<Command> CommandTable::build(const CLI::App& app) const {
    // Only the first parsed subcommand is looked at: the loop returns or fails on its first pass.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return s->parsed(); })) {
        for (const Row& row : rows_)
            if (row.subcommand == sub) return row.build();
        return fail("internal error: the subcommand '" + sub->get_name() + "' has no command to run");
    }
    return fail("internal error: no subcommand was read");
}

}  // namespace quorvel::cli
