/*
 * Converts text between UTF-8 and the Windows API's UTF-16, and turns Windows error codes into
 * UTF-8 messages. Each conversion calls the Win32 function twice: once to measure, once to fill.
 * narrow and narrow_strict differ only in the flag they pass to narrow_with.
 */
#include "platform/wide_windows.hpp"

#include <windows.h>

namespace quorvel::platform::windows {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // With no buffer, this returns the length needed in wide characters; a failed count of 0 gives
    // an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

namespace {
std::optional<std::string> narrow_with(std::wstring_view utf16, DWORD flags) {
    if (utf16.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    // A failed conversion gives nothing here, which narrow turns into an empty string.
    if (n <= 0) return std::nullopt;
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}
}  // namespace

std::string narrow(std::wstring_view utf16) {
    return narrow_with(utf16, 0).value_or(std::string());
}

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
    return narrow_with(utf16, WC_ERR_INVALID_CHARS);
}

std::string error_text(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its pointer in buffer, so it
    // must be released with LocalFree.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer) text = narrow(std::wstring_view(buffer, n));
    if (buffer) LocalFree(buffer);
    // Strips the system's line ending and final period, so "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "Windows error " + std::to_string(code);
    return text;
}

}  // namespace quorvel::platform::windows
