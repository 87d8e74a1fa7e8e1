/*
 * Pure helpers on "/"-separated content paths: split one into its parent and last name, join them
 * back, and sort listing entries so that each folder's entries follow it directly.
 */
#include "snapshots/content_paths.hpp"

#include <algorithm>
#include <string_view>

namespace quorvel::snapshots {

namespace {

// Byte-wise, with "/" ordered before every other byte, which is the same as
// comparing the paths component by component.
bool path_less(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        // '/' wins over any other byte: "docs/a" and "docs-old" first differ at '/' and '-', and
        // although '-' is the lower byte, "docs/a" comes first.
        if (a[i] == '/') return true;
        if (b[i] == '/') return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    // When one path is a prefix of the other, the shorter sorts first, so "docs" comes before
    // "docs/a".
    return a.size() < b.size();
}

}  // namespace

PathParts split_content_path(const std::string& path) {
    // The last '/' splits, so "a/b/c.txt" gives "a/b" and "c.txt".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string join_content_path(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + "/" + name;
}

void sort_entries(std::vector<Entry>& entries) {
    // A stable sort keeps entries with equal paths in the order the backend listed them.
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return path_less(a.path, b.path); });
}

}  // namespace quorvel::snapshots
