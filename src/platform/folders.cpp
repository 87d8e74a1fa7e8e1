#include "platform/folders.hpp"

#include <algorithm>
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

Result<std::vector<std::string>> folder_entries(const std::string& path) {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return fail(ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

Status remove_file(const std::string& path) {
    std::error_code ec;
    if (!fs::remove(path, ec) && ec) return fail(ec.message());
    return {};
}

}  // namespace quorvel::platform
