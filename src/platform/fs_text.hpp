#pragma once
// std::filesystem paths to and from the program's UTF-8 text. On POSIX
// systems a path is its bytes; on Windows the narrow std::string forms of
// std::filesystem use the ANSI code page, which cannot hold every name, so
// the conversions go through UTF-8 on every system.
#include <filesystem>
#include <string>

namespace quorvel::platform {

inline std::filesystem::path fs_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string fs_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace quorvel::platform
