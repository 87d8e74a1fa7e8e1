#pragma once
// Files that may hold secrets: readable and writable by their owner only.
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace quorvel::platform {

// Creates or truncates the file with mode 0600 (also an existing file gets
// that mode, before anything is written to it), then writes the whole text.
Status write_private_file(const std::string& path, std::string_view contents);

}  // namespace quorvel::platform
