// The table that maps parsed subcommands to command records: a subcommand
// that was added to the parser without a row is found before anything runs,
// and reading it is an internal error, never another command.
#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include "main/command_table.hpp"

using namespace quorvel;

TEST(CommandTable, ASubcommandWithoutARowIsFoundAndNeverRunsAsAnother) {
    CLI::App app{"test", "quorvel"};
    app.require_subcommand(1);
    auto* prune = app.add_subcommand("prune", "");
    app.add_subcommand("diff", "");  // added to the parser, mapped nowhere
    cli::CommandTable table;
    table.add(*prune, [] { return cli::Command{cli::Prune{}}; });

    EXPECT_EQ(table.unmapped(app), std::vector<std::string>{"diff"});

    app.parse(std::vector<std::string>{"diff"});
    const auto diff = table.build(app);
    ASSERT_FALSE(diff.has_value());
    EXPECT_EQ(diff.error().chain(), "internal error: the subcommand 'diff' has no command to run");

    app.clear();
    app.parse(std::vector<std::string>{"prune"});
    const auto built = table.build(app);
    ASSERT_TRUE(built.has_value());
    EXPECT_TRUE(std::holds_alternative<cli::Prune>(*built));
}
