#include "snapshots/enclosing_source.hpp"

namespace quorvel::snapshots {

namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

bool path_is_within(std::string_view inner, std::string_view outer) {
    inner = without_trailing_slashes(inner);
    outer = without_trailing_slashes(outer);
    if (outer.empty() || !inner.starts_with(outer)) return false;
    if (inner.size() == outer.size()) return true;
    // The root holds everything; any other folder only what continues with a
    // separator after its name.
    return outer == "/" || inner[outer.size()] == '/';
}

std::optional<std::size_t> enclosing_source(const std::string& dest, const std::vector<std::string>& sources) {
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (path_is_within(dest, sources[i])) return i;
    return std::nullopt;
}

}  // namespace quorvel::snapshots
