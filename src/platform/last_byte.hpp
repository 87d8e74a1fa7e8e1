#pragma once
// The last byte of a file, read without reading the rest: whether a file
// written line by line ends inside a line.
#include <optional>
#include <string>

namespace quorvel::platform {

// Nothing when the file is missing, empty or cannot be read.
std::optional<char> last_byte_of(const std::string& path);

}  // namespace quorvel::platform
