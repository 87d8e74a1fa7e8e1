#pragma once
// Lower-casing of UTF-8 text by the Unicode case mappings.
#include <string>
#include <string_view>

namespace quorvel::text {

// The lower-case form of the text. Covers ASCII and the cased scripts in
// common use (Latin, Greek, Cyrillic, Armenian, Georgian, Cherokee, Glagolitic,
// Coptic, Deseret and other supplementary alphabets, full-width forms, the
// letter-like symbols), the one unconditional multi-character mapping (U+0130
// becomes "i" plus U+0307), and the final form of Greek sigma at the end of a
// word. Rare mappings outside these blocks leave their characters unchanged.
// Invalid UTF-8 becomes U+FFFD.
std::string to_lower(std::string_view utf8);

}  // namespace quorvel::text
