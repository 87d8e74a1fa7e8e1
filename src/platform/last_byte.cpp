/*
 * Opens the file in binary mode at its end, takes tellg as the size, seeks back one byte and reads
 * that single character.
 */
#include "platform/last_byte.hpp"

#include <fstream>

#include "platform/fs_text.hpp"

namespace quorvel::platform {

std::optional<char> last_byte_of(const std::string& path) {
    std::ifstream file(fs_path(path), std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    const std::streamoff size = file.tellg();
    if (size <= 0) return std::nullopt;
    file.seekg(size - 1);
    char c = 0;
    if (!file.get(c)) return std::nullopt;
    return c;
}

}  // namespace quorvel::platform
