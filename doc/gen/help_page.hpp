#pragma once
// What the program's help shows, read back from the text its command-line
// parser prints: the description, the usage line, the options of each group
// and the subcommands. The man page and the shell completion are made from
// it, so they list exactly what the built program accepts.
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::docgen {

struct HelpOption {
    std::vector<std::string> names;  // "-t", "--target"; a positional argument: its name alone
    std::string value;               // "TARGET"; empty for a flag
    std::string default_value;       // "22"; empty when the help shows none
    bool required = false;
    bool repeatable = false;
    std::vector<std::string> choices;   // the allowed values, when the help lists them ("ACTION:{show,install}")
    std::vector<std::string> excludes;  // options it cannot be given with ("--quiet Excludes: --progress")
    std::string description;

    [[nodiscard]] bool is_positional() const { return !names.empty() && !names.front().starts_with('-'); }
    [[nodiscard]] bool has_name(std::string_view name) const;
};

struct HelpGroup {
    std::string title;  // "Options", "Ad-hoc target (no config file)"
    std::vector<HelpOption> options;
};

struct HelpSubcommand {
    std::string name;
    std::string description;
};

struct HelpPage {
    std::string description;
    std::string usage;  // the text after "Usage: "
    std::vector<HelpGroup> groups;
    std::vector<HelpSubcommand> subcommands;
};

// Reads one help text: a description, a "Usage: " line, then sections whose
// title line ends with ":" and whose entries are indented by two spaces, the
// description after a gap of at least two spaces or on the following, deeper
// indented lines.
HelpPage parse_help(std::string_view text);

}  // namespace quorvel::docgen
