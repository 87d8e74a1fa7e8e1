#pragma once
// A pass over the TOML text before it reaches the reader, for the inputs the
// reader (toml++ 3.3) gets wrong:
//
// - A dotted key or table header with thousands of parts makes it build and
//   then walk a chain of tables recursively, overflowing the stack. Nesting is
//   limited here (its own limit covers arrays and inline tables only).
// - A non-ASCII character where white space may stand (between tokens, after
//   a line-ending backslash in a multi-line string) runs into an unreachable
//   branch of its white-space table: undefined behaviour. TOML allows such
//   characters only inside strings and comments, so elsewhere they are
//   refused here; after a line-ending backslash, where they are valid string
//   content, they are rewritten as the equivalent \u escape.
// - With the TOML 1.1 syntax switched on it also takes things TOML 1.1 does
//   not have: non-ASCII and "+" in bare keys, hexadecimal floating-point
//   numbers. They are refused here. A table header with no key ("[,") trips
//   one of its internal assertions; every empty key is refused here.
//
// Everything else, valid or not, is left to the reader, which reports its own
// errors. The pass is linear in the length of the text and builds nothing.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::config {

// Nesting no real configuration comes near; far below the depth at which the
// reader's recursion exhausts a default stack, also in sanitizer builds.
inline constexpr std::size_t k_max_nesting = 256;

struct SyntaxFault {
    std::string message;
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based, in code points
};

// The text the reader should get: nothing when it is the input unchanged, or
// a rewritten copy. A fault when the text must not reach the reader.
std::expected<std::optional<std::string>, SyntaxFault> check_toml_syntax(std::string_view toml_text,
                                                                         std::size_t max_depth = k_max_nesting);

}  // namespace quorvel::config
