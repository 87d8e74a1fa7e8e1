#pragma once
// What `ls` prints: one fixed-width line per entry, or one JSON document.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "snapshots/content.hpp"

namespace quorvel {

// "folder", "file", "link" or "other".
std::string entry_type_name(snapshots::EntryType type);
// "{type} {size:>12}  {modified:19}  {path}": type "d", "-", "l" or "?"
// (other), size "-" for folders, folders with a trailing "/". Control
// characters in the path are shown as "\#ooo" (octal), as is a backslash
// before "#", so one entry is always one line; bytes that are not UTF-8 as
// U+FFFD, as rclone's listings and the JSON document give them.
std::string entry_line(const snapshots::Entry& entry);
// {"target", "snapshot", "path", "entries": [{"path", "type", "size", "modified"}]}
nlohmann::ordered_json ls_document(const std::string& target, const snapshots::ListRequest& request,
                                   const std::vector<snapshots::Entry>& entries);

}  // namespace quorvel
