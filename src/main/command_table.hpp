#pragma once
// Which parsed subcommand becomes which command record: one row per
// subcommand, each with the function that builds its record from what the
// parser read. A subcommand without a row is an internal error, found before
// anything runs, never mistaken for another command.
#include <functional>
#include <string>
#include <vector>

#include "main/cli.hpp"
#include "platform/error.hpp"

namespace CLI {  // NOLINT(readability-identifier-naming): the parser's namespace
class App;
}  // namespace CLI

namespace quorvel::cli {

class CommandTable {
public:
    using Builder = std::function<Command()>;

    void add(const CLI::App& subcommand, Builder build);

    // The parser's subcommands that have no row, by name, in the parser's order.
    [[nodiscard]] std::vector<std::string> unmapped(const CLI::App& app) const;

    // The record of the subcommand the parser read; an error when it read
    // none, or one without a row.
    [[nodiscard]] Result<Command> build(const CLI::App& app) const;

private:
    struct Row {
        const CLI::App* subcommand;
        Builder build;
    };
    std::vector<Row> rows_;
};

}  // namespace quorvel::cli
