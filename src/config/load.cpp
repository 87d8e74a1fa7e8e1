#include <fmt/format.h>

#include "config/config.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace quorvel::config {

namespace {

// Byte offset of the first invalid UTF-8 sequence, or the size when none.
std::size_t first_invalid_byte(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = lead < 0x80           ? 1
                                : (lead >> 5) == 0x6  ? 2
                                : (lead >> 4) == 0xE  ? 3
                                : (lead >> 3) == 0x1E ? 4
                                                      : 0;
        if (len == 0 || i + len > bytes.size() || !text::is_valid_utf8(bytes.substr(i, len))) return i;
        i += len;
    }
    return i;
}

}  // namespace

Result<Config> load_config(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes) return fail(std::move(bytes.error()).wrap("could not read config: " + path));
    if (!text::is_valid_utf8(*bytes)) {
        return fail("could not read config: " + path,
                    fmt::format("not valid UTF-8 (first invalid byte at offset {})", first_invalid_byte(*bytes)));
    }
    auto config = parse_config(*bytes);
    if (!config) return fail(std::move(config.error()).wrap("invalid TOML in " + path));
    if (auto valid = validate_config(*config); !valid) return fail(std::move(valid.error()));
    return config;
}

}  // namespace quorvel::config
