#pragma once
// UTF-8 text to and from the UTF-16 of the Windows API. Windows builds only.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform::windows {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);
// Nothing when the UTF-16 is not valid (an unpaired surrogate).
std::optional<std::string> narrow_strict(std::wstring_view utf16);
// The system's description of a Windows error code (GetLastError()).
std::string error_text(unsigned long code);

}  // namespace quorvel::platform::windows
