// nmcli's GENERAL.STATE output for a VPN connection.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "platform/text.hpp"
#include "services/vpn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const auto text = fuzz::as_text(data, size);
    // An accepted state, once trimmed, must be exactly nine long, the length of "activated". White
    // space may surround the word, but nothing else may.
    if (services::is_activated_state(text))
        fuzz::require(text::decode_trimmed(text).size() == 9, "only the word activated reads as active");
    return 0;
}
