// The configuration file: the syntax pass, the TOML reader, the mapping onto
// the records and the validation rules, on any bytes.
#include <cstddef>
#include <cstdint>

#include "config/config.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    auto config = config::parse_config(fuzz::as_text(data, size));
    if (!config) {
        fuzz::require(!config.error().chain().empty(), "a refused configuration says why");
        return 0;
    }
    if (auto valid = config::validate_config(*config); !valid)
        fuzz::require(!valid.error().chain().empty(), "an invalid configuration says why");
    return 0;
}
