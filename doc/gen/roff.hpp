#pragma once
// Text made safe for roff (the man page format), and the few inline marks of
// the README's tables turned into roff fonts.
#include <string>
#include <string_view>

namespace quorvel::docgen {

// Escapes the characters roff reads as requests or escapes: "\" becomes "\e",
// "-" becomes "\-" (a plain hyphen-minus that can be copied from the page),
// every character outside ASCII becomes "\[uXXXX]" so that no reader has to
// guess the input encoding, and a line that would start with "." or "'"
// starts with "\&".
std::string roff_escape(std::string_view text);

// roff_escape, with `code` shown in bold, *text* in italics and the "**"
// marks of bold text dropped.
std::string roff_inline(std::string_view markdown);

}  // namespace quorvel::docgen
