/*
 * Maps a snapshot path to the text rclone accepts as an argument and to the text its listings
 * show.
 */
#include "rclone/names.hpp"

#include "platform/text.hpp"

namespace quorvel::rclone {

std::string argument_form(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Byte 0x00 falls outside this range and is copied as it is; a line feed 0x0A becomes
        // U+240A.
        if (byte >= 0x01 && byte < 0x20) {
            out += text::encode(0x2400 + byte);  // U+2401 "␁" … U+241F "␟"
        } else if (byte == 0x7f) {
            out += text::encode(0x2421);  // "␡"
        } else {
            out += c;
        }
    }
    return out;
}

std::string listing_form(std::string_view path) {
    // Control bytes become their signs first; these are valid UTF-8, so the lossy decode leaves
    // them as they are.
    return text::decode_lossy(argument_form(path));
}

}  // namespace quorvel::rclone
