/*
 * Maps a path as the user gave it to the path a snapshot stores it under. A "~" path is expanded
 * with the given home, and a path starting with a stored top name is kept. Anything else is made
 * absolute from the current folder and normalised by name. The longest source folder holding it
 * then has its prefix swapped for that source's stored name.
 */
#include "snapshots/source_paths.hpp"

#include "snapshots/enclosing_source.hpp"

namespace quorvel::snapshots {

namespace {

// The "/"-separated parts of a path without empty and "." ones.
std::vector<std::string> parts_of(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" lets a path ending in "/" (or an empty one) run its last, empty part and then stop;
    // "a//./b/" gives "a", "b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// An absolute path with ".." resolved by name (never above the root), no
// repeated or trailing "/".
std::string normal_absolute(std::string_view path) {
    std::vector<std::string> kept;
    // A ".." at the root is dropped, so "/a/../../b" becomes "/b".
    for (std::string& part : parts_of(path)) {
        if (part != "..")
            kept.push_back(std::move(part));
        else if (!kept.empty())
            kept.pop_back();
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool names_a_stored_top(std::string_view given, const std::vector<SourcePlace>& places) {
    const std::vector<std::string> parts = parts_of(given);
    // "", "/" and "." have no parts and come back unchanged from stored_path.
    if (parts.empty()) return true;
    for (const SourcePlace& place : places)
        if (!place.stored.empty() && parts.front() == place.stored) return true;
    return false;
}

}  // namespace

std::string stored_path(std::string_view given, const std::vector<SourcePlace>& places, const std::string& current,
                        const std::string& home) {
    std::string local;
    if (given == "~" || given.starts_with("~/")) {
        if (home.empty()) return std::string(given);
        // "~/x" gives home + "//x"; normal_absolute below collapses the doubled "/".
        local = home + "/" + std::string(given.substr(1));
    } else {
        if (names_a_stored_top(given, places)) return std::string(given);
        local = given.starts_with('/') ? std::string(given) : current + "/" + std::string(given);
    }
    local = normal_absolute(local);

    const SourcePlace* best = nullptr;
    std::string best_folder;
    for (const SourcePlace& place : places) {
        const std::string folder = normal_absolute(place.local);
        if (place.local.empty() || !path_is_within(local, folder)) continue;
        // Strictly longer wins, so on equal folders the earlier place is kept.
        if (!best || folder.size() > best_folder.size()) {
            best = &place;
            best_folder = folder;
        }
    }
    if (!best) return std::string(given);
    // For folder "/home/u/Documents" stored as "Documents", "/home/u/Documents/letters/x.txt"
    // leaves "/letters/x.txt" and becomes "Documents/letters/x.txt"; a "/" folder cuts one
    // character.
    std::string rest = local.substr(best_folder == "/" ? 1 : best_folder.size());
    if (rest.starts_with('/')) rest.erase(0, 1);
    if (best->stored.empty()) return rest.empty() ? "/" : rest;
    return rest.empty() ? best->stored : best->stored + "/" + rest;
}

}  // namespace quorvel::snapshots
