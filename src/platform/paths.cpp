// Path texts taken apart and joined, the same on every system.
#include <filesystem>

#include "platform/files.hpp"
#include "platform/fs_text.hpp"

namespace quorvel::platform {

namespace {
// Where the text is not valid UTF-8 (std::filesystem on Windows refuses to
// convert it, and no Windows name can hold it), the path is split at its
// last separator instead.
std::size_t last_separator(const std::string& path) {
    return path.find_last_of("/\\");
}
}  // namespace

std::string parent_of(const std::string& path) {
    try {
        return fs_text(fs_path(path).parent_path());
    } catch (const std::exception&) {
        const auto cut = last_separator(path);
        return cut == std::string::npos ? std::string() : path.substr(0, cut);
    }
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
    std::string name;
    try {
        name = fs_text(fs_path(p).filename());
    } catch (const std::exception&) {
        const auto cut = last_separator(p);
        name = cut == std::string::npos ? p : p.substr(cut + 1);
    }
    if (name == "." || name == "..") return "";
    return name;
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string resolved_path(const std::string& path) {
    try {
        std::error_code ec;
        const std::filesystem::path abs = std::filesystem::absolute(fs_path(path), ec);
        if (ec) return path;
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(abs, ec);
        if (ec) return fs_text(abs.lexically_normal());
        return fs_text(resolved);
    } catch (const std::exception&) {
        return path;
    }
}

std::string not_an_option(std::string path) {
    if (path.starts_with('-')) return "./" + path;
    return path;
}

}  // namespace quorvel::platform
