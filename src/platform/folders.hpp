#pragma once
// File removal and absolute paths, with the operating
// system's error text as the failure.
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace quorvel::platform {

// The path made absolute against the current folder, "." and ".." parts
// resolved by name (links are not followed).
Result<std::string> absolute_path(const std::string& path);
Status remove_file(const std::string& path);

}  // namespace quorvel::platform
