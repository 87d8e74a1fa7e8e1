// `rclone backend features` JSON: server-side copy and hash types.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "rclone/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const auto text = fuzz::as_text(data, size);
    const auto features = rclone::parse_features(text);
    if (features && !features->hashes.empty()) fuzz::require(!text.empty(), "hash types come from the text");
    return 0;
}
