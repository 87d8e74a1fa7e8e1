// rsync's --itemize-changes output of a dry-run comparison: the differing paths.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/text.hpp"
#include "rsync/rsync.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const auto text = fuzz::as_text(data, size);
    const auto paths = rsync::itemized_differences(text);
    // Each line gives at most one path, so the number of paths is bounded by the number of lines
    // split_lines finds.
    fuzz::require(paths.size() <= text::split_lines(text).size(), "at most one path per line");
    // Every path must be valid UTF-8, whatever bytes the line held.
    for (const auto& path : paths) fuzz::require(text::is_valid_utf8(path), "paths are valid UTF-8");
    return 0;
}
