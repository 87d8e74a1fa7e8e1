/*
 * Turns what the user gives into what the snapshot code works with: content_path normalizes a path
 * inside a snapshot, restore_staging_folder names the per-target staging folder inside the restore
 * destination, and pick_snapshot resolves a requested name against a destination listing, falling
 * back to most_recent_snapshot for no name or "latest".
 */
#include "snapshots/content.hpp"

#include <algorithm>
#include <vector>

#include "platform/files.hpp"

namespace quorvel::snapshots {

Result<std::string> content_path(std::string_view given) {
    if (given.find('\0') != std::string_view::npos) return fail("path contains a NUL character");
    std::string out;
    std::size_t start = 0;
    // The loop runs while start is at most the size so the part after the last '/' is still read;
    // for "/docs//a/./" the parts are "", "docs", "", "a", ".", "" and the result is "docs/a".
    while (start <= given.size()) {
        std::size_t end = given.find('/', start);
        if (end == std::string_view::npos) end = given.size();
        const std::string_view part = given.substr(start, end - start);
        // ".." is refused in any position, even where the path would come back inside, as in
        // "a/../a".
        if (part == "..") return fail("path must stay inside the snapshot (no \"..\"): " + std::string(given));
        // Empty and "." parts are dropped, which is what makes a leading "/" relative and "", "."
        // or "/" the root.
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

std::string missing_path(const std::string& path, const std::string& snapshot) {
    return "no such path '" + path + "' in snapshot " + snapshot;
}

std::string restore_staging_folder(const std::string& target_name, const std::string& to) {
    std::string name = ".quorvel-restore-";
    // Works byte by byte, so each byte of a non-ASCII character becomes its own '_'; "my host"
    // gives ".quorvel-restore-my_host".
    for (const char c : target_name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_';
        name += plain ? c : '_';
    }
    return platform::join_path(to, name);
}

bool wants_most_recent(const std::optional<std::string>& wanted) {
    return !wanted || *wanted == k_latest_snapshot;
}

Result<std::string> pick_snapshot(const DestinationListing& listing, const std::optional<std::string>& wanted,
                                  const std::string& target_name) {
    // A full name always wins, then a start of names.
    if (wanted && std::ranges::find(listing.snapshots, *wanted) != listing.snapshots.end()) return *wanted;
    // Reached only when the name is not in the listing as given; "latest" skips prefix matching
    // and falls through to the most recent snapshot.
    if (wanted && *wanted != k_latest_snapshot) {
        const std::string& given = *wanted;
        std::vector<std::string> matching;
        // An empty name matches nothing, so it gives the not-found error rather than listing every
        // snapshot as a match.
        if (!given.empty())
            for (const std::string& name : listing.snapshots)
                if (name.starts_with(given)) matching.push_back(name);
        if (matching.empty()) return fail("no snapshot " + given + " on target '" + target_name + "'");
        if (matching.size() == 1) return matching.front();
        // Matches keep the listing's order; with 12 matches the error names the first 10, adds ",
        // …" and reports the count 12.
        constexpr std::size_t k_shown = 10;
        std::string names;
        for (std::size_t i = 0; i < matching.size() && i < k_shown; ++i) names += (i > 0 ? ", " : "") + matching[i];
        if (matching.size() > k_shown) names += ", …";
        return fail("'" + given + "' matches " + std::to_string(matching.size()) + " snapshots on target '" +
                    target_name + "': " + names + " — give more of the name");
    }
    if (auto recent = most_recent_snapshot(listing)) return *recent;
    return fail("no snapshots on target '" + target_name + "'");
}

}  // namespace quorvel::snapshots
