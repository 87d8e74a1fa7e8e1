// The configuration file: the syntax pass, the TOML reader, the mapping onto
// the records, the warnings on unknown keys and the validation rules, on any
// bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    auto parsed = config::parse_config_noting_unknown_keys(fuzz::as_text(data, size));
    if (!parsed) {
        fuzz::require(!parsed.error().chain().empty(), "a refused configuration says why");
        return 0;
    }
    for (const auto& unknown : parsed->unknown_keys) {
        const std::string warning = config::unknown_key_warning("f.toml", unknown);
        fuzz::require(warning.find('\n') == std::string::npos, "a warning is one line");
    }
    if (auto valid = config::validate_config(parsed->config); !valid)
        fuzz::require(!valid.error().chain().empty(), "an invalid configuration says why");
    return 0;
}
