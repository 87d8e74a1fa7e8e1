/*
 * Formats `ls` entries as fixed-width text lines or as one ordered JSON document. Text lines pass
 * the path through shown_path, which decodes bad UTF-8 lossily and escapes control bytes; the JSON
 * document keeps each entry's path as given.
 */
#include "main/ls_output.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace quorvel {

namespace {

using snapshots::EntryType;

// Bytes that are not UTF-8 (possible in names on ssh destinations) are shown
// as U+FFFD, the form rclone's listings give them in, so a name reads the
// same on every backend and never sends a terminal a stray byte.
std::string shown_path(const std::string& raw) {
    const std::string path = text::decode_lossy(raw);
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(path[i]);
        // A backslash is escaped only before "#", so an escape can't be mistaken for a name
        // holding "\#": "a\#b" shows as "a\#134#b".
        const bool escaped_backslash = byte == '\\' && i + 1 < path.size() && path[i + 1] == '#';
        if (byte < 0x20 || byte == 0x7f || escaped_backslash) {
            // Three octal digits: a newline shows as "\#012", DEL as "\#177".
            out += fmt::format("\\#{:03o}", byte);
        } else {
            out += path[i];
        }
    }
    return out;
}

char type_letter(EntryType type) {
    switch (type) {
        case EntryType::Folder:
            return 'd';
        case EntryType::File:
            return '-';
        case EntryType::Link:
            return 'l';
        case EntryType::Other:
            break;
    }
    // Other, and any value outside the enum, ends here as '?'.
    return '?';
}

}  // namespace

std::string entry_type_name(EntryType type) {
    switch (type) {
        case EntryType::Folder:
            return "folder";
        case EntryType::File:
            return "file";
        case EntryType::Link:
            return "link";
        case EntryType::Other:
            break;
    }
    return "other";
}

std::string entry_line(const snapshots::Entry& entry) {
    const bool folder = entry.type == EntryType::Folder;
    // Size is right-aligned in 12 columns and the date padded to 19, so columns line up while
    // values fit; wider values push the path right.
    return fmt::format("{} {:>12}  {:<19}  {}{}", type_letter(entry.type), folder ? "-" : std::to_string(entry.size),
                       entry.modified, shown_path(entry.path), folder ? "/" : "");
}

nlohmann::ordered_json ls_document(const std::string& target, const snapshots::ListRequest& request,
                                   const std::vector<snapshots::Entry>& entries) {
    nlohmann::ordered_json doc;
    doc["target"] = target;
    doc["snapshot"] = request.snapshot;
    doc["path"] = request.path;
    doc["entries"] = nlohmann::ordered_json::array();
    for (const snapshots::Entry& e : entries) {
        nlohmann::ordered_json item;
        item["path"] = e.path;
        item["type"] = entry_type_name(e.type);
        item["size"] = e.size;
        item["modified"] = e.modified;
        doc["entries"].push_back(std::move(item));
    }
    return doc;
}

}  // namespace quorvel
