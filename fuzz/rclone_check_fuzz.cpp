// `rclone check` / `rclone cryptcheck` stderr: the number of differences.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "rclone/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const auto text = fuzz::as_text(data, size);
    const auto count = rclone::parse_difference_count(text);
    // A count found anywhere but beside its phrase breaks the property. A missing count on any
    // input is allowed.
    if (count) fuzz::require(text.find("differences found") != text.npos, "a count comes only from its phrase");
    return 0;
}
