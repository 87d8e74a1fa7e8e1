// `rclone lsf` output: snapshot folders and interrupted-snapshot markers.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/text.hpp"
#include "rclone/parse.hpp"
#include "snapshots/naming.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    // parse_listing has no failure case here, so the split into folders and markers is checked on
    // every input.
    const auto listing = rclone::parse_listing(fuzz::as_text(data, size));
    for (const auto& marker : listing.markers) {
        // A marker for a name that is not a snapshot name must have been dropped.
        fuzz::require(snapshots::is_snapshot_name(marker.name), "markers are kept only for snapshot names");
        // A name with a marker belongs to an interrupted snapshot, so it must never also count as
        // a finished folder.
        fuzz::require(std::find(listing.folders.begin(), listing.folders.end(), marker.name) == listing.folders.end(),
                      "a folder with a marker is not listed as a snapshot folder");
    }
    for (const auto& folder : listing.folders)
        fuzz::require(text::is_valid_utf8(folder), "folder names are valid UTF-8");
    return 0;
}
