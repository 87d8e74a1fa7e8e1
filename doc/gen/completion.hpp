#pragma once
// The bash completion script of quorvel: its commands, each command's
// options, and values for the options whose value is a target name (read from
// the configuration file named on the line, else ./quorvel.toml), a file, or
// one of a few fixed words.
#include <string>
#include <utility>
#include <vector>

#include "gen/help_page.hpp"

namespace quorvel::docgen {

struct CompletionInput {
    HelpPage top;
    std::vector<std::pair<std::string, HelpPage>> commands;
    // Fixed words for a value name, such as {"BACKEND", {"ssh", "rclone", "ftp"}}.
    std::vector<std::pair<std::string, std::vector<std::string>>> value_words;
};

std::string bash_completion(const CompletionInput& in);

}  // namespace quorvel::docgen
