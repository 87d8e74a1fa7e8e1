// The two listings of a snapshot's content: `rsync --list-only` lines and
// `rclone lsjson` output.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "rclone/parse.hpp"
#include "rsync/rsync.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const std::string_view input = fuzz::as_text(data, size);
    // Both parsers see the same bytes. A refused input is fine; only the entries an accepted input
    // yields are checked.
    if (const auto entries = rsync::parse_list_only(input)) {
        for (const auto& e : *entries) {
            fuzz::require(!e.path.empty(), "rsync entries have a name");
            // 19 is 4+1+2+1+2 for the date, a space, and 2+1+2+1+2 for the time.
            fuzz::require(e.modified.size() == 19, "rsync times are in the local %Y-%m-%d %H:%M:%S form");
            fuzz::require(e.type != snapshots::EntryType::Folder || e.size == 0, "folders have size 0");
        }
    }
    // parse_lsjson is given this function to turn an instant into text. Seconds since the epoch
    // need no time zone, so the run does not depend on the machine's zone.
    const auto local = [](std::chrono::sys_seconds t) { return std::to_string(t.time_since_epoch().count()); };
    // Folders must report size 0 in both listings alike.
    if (const auto entries = rclone::parse_lsjson(input, local)) {
        for (const auto& e : *entries) {
            fuzz::require(!e.path.empty(), "rclone entries have a path");
            fuzz::require(e.type != snapshots::EntryType::Folder || e.size == 0, "folders have size 0");
        }
    }
    return 0;
}
