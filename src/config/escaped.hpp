#pragma once
// A text from the configuration file as a message shows it.
#include <string>
#include <string_view>

namespace quorvel::config {

// Quote marks, backslashes and control characters escaped ("\"", "\\",
// "\n", "\u{1b}"), and cut short with "…" after 80 characters, so that a
// value from the file can neither break the message's line nor drive the
// terminal.
std::string escaped(std::string_view s);

}  // namespace quorvel::config
