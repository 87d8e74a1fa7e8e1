#include "main/given_path.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "snapshots/content.hpp"
#include "snapshots/source_paths.hpp"

namespace quorvel {

Result<std::string> snapshot_path_of(const destination::Destination& destination, const std::string& given) {
    // Without a current folder only paths from the root or home are mapped.
    const std::string current = platform::absolute_path(".").value_or("/");
    const std::string home = platform::home_folder().value_or("");
    return snapshots::content_path(snapshots::stored_path(given, destination.source_places(), current, home));
}

}  // namespace quorvel
