#pragma once
// Small pure helpers on content paths (see content.hpp) shared by the
// backends' listings and the `ls` output.
#include <string>
#include <vector>

#include "snapshots/content.hpp"

namespace quorvel::snapshots {

// The folder that holds a content path and its last name: "docs/a.txt" gives
// "docs" and "a.txt"; a top-level "docs" gives "" and "docs".
struct PathParts {
    std::string parent;
    std::string name;
};
PathParts split_content_path(const std::string& path);
// "{parent}/{name}", or the name alone when the parent is the root ("").
std::string join_content_path(const std::string& parent, const std::string& name);

// The order `ls` shows: component by component, each compared byte-wise, so
// that a folder's entries follow it directly ("docs", "docs/a", "docs-old").
void sort_entries(std::vector<Entry>& entries);

}  // namespace quorvel::snapshots
