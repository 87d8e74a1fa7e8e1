#include "main/given_path.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "snapshots/content.hpp"
#include "snapshots/source_paths.hpp"

namespace quorvel {

namespace {

bool below_home(const std::string& given) {
    return given == "~" || given.starts_with("~/");
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
    return out;
}

}  // namespace

Result<std::string> snapshot_path_of(const destination::Destination& destination, const std::string& given) {
    // Without a current folder only paths from the root or home are mapped.
    const std::string current = platform::absolute_path(".").value_or("/");
    const std::string home = platform::home_folder().value_or("");
    const std::string stored = snapshots::stored_path(given, destination.source_places(), current, home);
    // A path below "~" names a place on this computer, never a snapshot's
    // own path: one that no source holds is in no snapshot.
    if (below_home(given) && stored == given) {
        const config::Target& target = destination.target();
        return fail("'" + given + "' is in none of the sources of target '" + target.name + "' (" +
                    joined(target.sources) + ") — give a path inside one of them, or the path as `ls` shows it");
    }
    return snapshots::content_path(stored);
}

}  // namespace quorvel
