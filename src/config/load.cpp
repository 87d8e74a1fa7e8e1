/*
 * Loads a configuration file in a fixed order. It reads the bytes together with their owner,
 * applies the owner check to a found file, requires UTF-8, parses while noting unknown keys,
 * applies command_key_refusal, emits the warnings and validates last. Each refusal before the
 * warnings returns without warning. Validation comes after them, so a misspelt key is reported
 * beside the failure it may explain. first_invalid_byte only serves the UTF-8 message.
 */
#include <fmt/format.h>

#include "config/config.hpp"
#include "config/secrets.hpp"
#include "config/trust.hpp"
#include "platform/file_owner.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"

namespace quorvel::config {

namespace {

// Byte offset of the first invalid UTF-8 sequence, or the size when none.
std::size_t first_invalid_byte(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 0x6, so 0xC3 starts two bytes. A stray
        // continuation byte such as 0x80 matches no form and gets length 0.
        const std::size_t len = lead < 0x80           ? 1
                                : (lead >> 5) == 0x6  ? 2
                                : (lead >> 4) == 0xE  ? 3
                                : (lead >> 3) == 0x1E ? 4
                                                      : 0;
        // A sequence cut off by the end of the text also stops here, at its lead byte's offset.
        if (len == 0 || i + len > bytes.size() || !text::is_valid_utf8(bytes.substr(i, len))) return i;
        i += len;
    }
    return i;
}

}  // namespace

Result<Config> load_config(const std::string& path, const WarningSink& warn) {
    // The owner comes from the file that is read, so a file swapped in after
    // a check cannot slip through.
    auto file = platform::read_file_with_owner(path);
    if (!file) return fail(std::move(file.error()).wrap("could not read config: " + path));
    // Only a file of origin Found goes through found_config_refusal.
    if (origin_of(path) == ConfigOrigin::Found) {
        if (auto refusal = found_config_refusal(path, file->owner)) return fail(std::move(*refusal));
    }
    const std::string& bytes = file->bytes;
    // Text that is not UTF-8 is refused before parsing, and the message gives the offset instead
    // of the bytes themselves.
    if (!text::is_valid_utf8(bytes)) {
        return fail("could not read config: " + path,
                    fmt::format("not valid UTF-8 (first invalid byte at offset {})", first_invalid_byte(bytes)));
    }
    auto parsed = parse_config_noting_unknown_keys(bytes);
    if (!parsed) return fail(std::move(parsed.error()).wrap("invalid TOML in " + path));
    // Checked against the same owner as the read bytes, before any warning is given.
    if (auto refusal = command_key_refusal(path, file->owner, parsed->config)) return fail(std::move(*refusal));
    for (const UnknownKey& unknown : parsed->unknown_keys) warn(unknown_key_warning(path, unknown));
    // Given whatever validate_config then decides.
    if (auto readable = readable_config_warning(path, parsed->config)) warn(*readable);
    if (auto valid = validate_config(parsed->config); !valid) return fail(std::move(valid.error()));
    return std::move(parsed->config);
}

Result<Config> load_config(const std::string& path) {
    // Each warning goes to standard error as its own line.
    return load_config(path, [](const std::string& warning) { out::err_line(warning); });
}

}  // namespace quorvel::config
