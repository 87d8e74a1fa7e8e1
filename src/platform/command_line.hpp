#pragma once
// The one command-line string a Windows program receives in place of an
// argument vector.
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// Builds the command line from which the C runtime and CommandLineToArgvW
// give back exactly `program` and `args`:
// - the program name is quoted when it is empty or holds a space or a tab
//   (it is split without backslash escapes, and cannot hold a '"');
// - an argument is written as it is unless it is empty or holds white space,
//   a '"', a '\'' or a wildcard ('*', '?', '[', '{'); otherwise it is put in
//   double quotes, each '"' written as \" and the backslashes just before a
//   '"' (or before the closing quote) doubled. Quoting arguments with
//   quotes and wildcards also keeps Cygwin-built children (rsync) from
//   treating them as quotes or expanding them.
// Works on UTF-8 text: only ASCII characters are looked at.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// One argument as it is written on such a command line.
std::string windows_quoted_argument(std::string_view arg);

}  // namespace quorvel::platform
