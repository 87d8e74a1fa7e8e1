/*
 * Portable forms of absolute_path and remove_file built directly on std::filesystem, each turning
 * a set error_code into a failure carrying its message text.
 */
#include "platform/folders.hpp"

#include <filesystem>
#include <system_error>

namespace quorvel::platform {

namespace fs = std::filesystem;

Result<std::string> absolute_path(const std::string& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    if (ec) return fail(ec.message());
    return abs.lexically_normal().string();
}

Status remove_file(const std::string& path) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) return fail(ec.message());
    return {};
}

}  // namespace quorvel::platform
