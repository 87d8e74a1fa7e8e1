/*
 * Checks a target's sources before a backup. Each source is home-expanded and inspected, and its
 * name is sorted into a missing, empty or unreadable list. The first non-empty list, in that
 * order, gives the one failing message. An empty folder is ignored when the target allows empty
 * sources.
 */
#include "snapshots/sources.hpp"

#include <vector>

#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace quorvel::snapshots {

namespace {

// Joins the names with ", " and gives "" for no names.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

}  // namespace

SourceStatus inspect_source(const std::string& path) {
    if (!platform::path_exists(path)) return {SourceState::Missing, {}};
    // Something that exists but is not a folder counts as Ready, from the default SourceStatus.
    if (!platform::is_directory(path)) return {};
    auto entries = platform::folder_entries(path);
    // The reason is the error chain's text, shown later in parentheses after the source name.
    if (!entries) return {SourceState::Unreadable, entries.error().chain()};
    if (entries->empty()) return {SourceState::Empty, {}};
    return {};
}

Status check_sources(const config::Target& target) {
    std::vector<std::string> missing;
    std::vector<std::string> empty;
    std::vector<std::string> unreadable;
    for (const std::string& source : target.sources) {
        const SourceStatus status = inspect_source(platform::expand_home(source));
        switch (status.state) {
            case SourceState::Ready:
                break;
            case SourceState::Missing:
                missing.push_back(source);
                break;
            case SourceState::Empty:
                if (!target.allow_empty_sources) empty.push_back(source);
                break;
            case SourceState::Unreadable:
                unreadable.push_back(source + " (" + status.reason + ")");
                break;
        }
    }
    // When any source is missing, empty and unreadable ones in the same run are not reported.
    if (!missing.empty()) {
        return fail("Source not found on this PC: " + joined(missing) + ". Check the exact path" +
                    std::string(platform::missing_path_hint()) + ".");
    }
    // An empty source stops the backup before it starts, so no empty snapshot is made that
    // retention could count.
    if (!empty.empty()) {
        return fail("Source folder is empty: " + joined(empty) +
                    " — is the disk or share mounted? Nothing was backed up and the existing snapshots are kept. If "
                    "the folder may be empty, set allow_empty_sources = true for this target.");
    }
    if (!unreadable.empty()) return fail("Source cannot be read: " + joined(unreadable) + " — nothing was backed up.");
    return {};
}

}  // namespace quorvel::snapshots
