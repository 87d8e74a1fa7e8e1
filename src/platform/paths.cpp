// Path texts taken apart and joined, the same on every system.
#include <filesystem>

#include "platform/files.hpp"
#include "platform/fs_text.hpp"

namespace quorvel::platform {

std::string parent_of(const std::string& path) {
    return fs_text(fs_path(path).parent_path());
}

std::string last_component(const std::string& path) {
    std::string p = path;
    // Trailing separators and "." components do not count.
    for (;;) {
        if (p.size() > 1 && p.back() == '/') {
            p.pop_back();
        } else if (p.size() > 2 && p.ends_with("/.")) {
            p.resize(p.size() - 2);
        } else {
            break;
        }
    }
    if (p.empty() || p == "/") return "";
    std::string name = fs_text(fs_path(p).filename());
    if (name == "." || name == "..") return "";
    return name;
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string not_an_option(std::string path) {
    if (path.starts_with('-')) return "./" + path;
    return path;
}

}  // namespace quorvel::platform
