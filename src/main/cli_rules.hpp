#pragma once
// The rules of the command line that the argument parser (CLI11) does not
// keep by itself. They are applied to the arguments before the parser reads
// them, asking the parser's own option table which option takes a value, so
// that options and subcommands added later follow the same rules:
//
// - A value after "=" may be empty: "--password=" gives an empty password.
//   The parser would take the next argument as the value instead; the
//   argument is handed on as the option followed by an empty argument.
// - A flag takes no value: "--dry-run=no" is a usage error (the parser would
//   read "no" as false, "1" as true, and so on).
// - An unknown subcommand is named as such, with the known ones (the parser
//   only says that a subcommand is required).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {  // NOLINT(readability-identifier-naming): the parser's namespace
class App;
}  // namespace CLI

namespace quorvel::cli {

// The arguments (without the program name) to hand to the parser. Throws the
// parser's usage error (a CLI::ParseError) when a rule is broken.
std::vector<std::string> apply_parsing_rules(const CLI::App& app, const std::vector<std::string>& args);

// A port number written as plain decimal digits, 0 to 65535 ("022" is 22).
// Signs, spaces, hexadecimal, octal and exponent forms are not numbers here.
std::optional<std::uint16_t> decimal_port(std::string_view text);

}  // namespace quorvel::cli
