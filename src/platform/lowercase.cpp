#include "platform/lowercase.hpp"

#include <array>
#include <cstdint>

#include "platform/text.hpp"

namespace quorvel::text {

namespace {

// A run of upper-case letters whose lower-case forms lie `delta` away. With
// `alternate`, only every other code point (starting at `first`) is upper case
// and maps to the one after it (delta 1).
struct CaseRange {
    char32_t first;
    char32_t last;
    // Added to an upper-case code point to get its lower-case one. It is negative where the
    // lower-case form lies below, as in most Greek Extended runs.
    std::int32_t delta;
    bool alternate;
};

// Every point of the run maps by the same offset, e.g. span(0x0041, 0x005A, 32) maps 'A' (0x41) to
// 'a' (0x61).
constexpr CaseRange span(char32_t first, char32_t last, std::int32_t delta) {
    return {first, last, delta, false};
}
// E.g. pairs(0x0100, 0x012F) maps 0x0100 to 0x0101, while 0x0101 lies at an odd offset and stays
// as it is.
constexpr CaseRange pairs(char32_t first, char32_t last) {
    return {first, last, 1, true};
}
// A single code point whose offset is worked out from the two values and may be negative:
// one(0x0178, 0x00FF) gives 255 - 376 = -121.
constexpr CaseRange one(char32_t from, char32_t to) {
    return {from, from, static_cast<std::int32_t>(to) - static_cast<std::int32_t>(from), false};
}

// Simple lower-case mappings of the Unicode character database, by block.
// clang-format off
constexpr auto k_ranges = std::to_array<CaseRange>({
    // Basic Latin, Latin-1
    span(0x0041, 0x005A, 32), span(0x00C0, 0x00D6, 32), span(0x00D8, 0x00DE, 32),
    // Latin Extended-A
    pairs(0x0100, 0x012F), pairs(0x0132, 0x0137), pairs(0x0139, 0x0148), pairs(0x014A, 0x0177), one(0x0178, 0x00FF),
    pairs(0x0179, 0x017E),
    // Latin Extended-B
    one(0x0181, 0x0253), pairs(0x0182, 0x0185), one(0x0186, 0x0254), one(0x0187, 0x0188), one(0x0189, 0x0256),
    one(0x018A, 0x0257), one(0x018B, 0x018C), one(0x018E, 0x01DD), one(0x018F, 0x0259), one(0x0190, 0x025B),
    one(0x0191, 0x0192), one(0x0193, 0x0260), one(0x0194, 0x0263), one(0x0196, 0x0269), one(0x0197, 0x0268),
    one(0x0198, 0x0199), one(0x019C, 0x026F), one(0x019D, 0x0272), one(0x019F, 0x0275), pairs(0x01A0, 0x01A5),
    one(0x01A6, 0x0280), one(0x01A7, 0x01A8), one(0x01A9, 0x0283), one(0x01AC, 0x01AD), one(0x01AE, 0x0288),
    one(0x01AF, 0x01B0), one(0x01B1, 0x028A), one(0x01B2, 0x028B), pairs(0x01B3, 0x01B6), one(0x01B7, 0x0292),
    one(0x01B8, 0x01B9), one(0x01BC, 0x01BD), one(0x01C4, 0x01C6), one(0x01C5, 0x01C6), one(0x01C7, 0x01C9),
    one(0x01C8, 0x01C9), one(0x01CA, 0x01CC), pairs(0x01CB, 0x01DC), pairs(0x01DE, 0x01EF), one(0x01F1, 0x01F3),
    one(0x01F2, 0x01F3), one(0x01F4, 0x01F5), one(0x01F6, 0x0195), one(0x01F7, 0x01BF), pairs(0x01F8, 0x021F),
    one(0x0220, 0x019E), pairs(0x0222, 0x0233), one(0x023A, 0x2C65), one(0x023B, 0x023C), one(0x023D, 0x019A),
    one(0x023E, 0x2C66), one(0x0241, 0x0242), one(0x0243, 0x0180), one(0x0244, 0x0289), one(0x0245, 0x028C),
    pairs(0x0246, 0x024F),
    // Greek and Coptic
    pairs(0x0370, 0x0373), one(0x0376, 0x0377), one(0x037F, 0x03F3), one(0x0386, 0x03AC), span(0x0388, 0x038A, 37),
    one(0x038C, 0x03CC), span(0x038E, 0x038F, 63), span(0x0391, 0x03A1, 32), span(0x03A3, 0x03AB, 32),
    one(0x03CF, 0x03D7), pairs(0x03D8, 0x03EF), one(0x03F4, 0x03B8), one(0x03F7, 0x03F8), one(0x03F9, 0x03F2),
    one(0x03FA, 0x03FB), span(0x03FD, 0x03FF, -130),
    // Cyrillic
    span(0x0400, 0x040F, 80), span(0x0410, 0x042F, 32), pairs(0x0460, 0x0481), pairs(0x048A, 0x04BF),
    one(0x04C0, 0x04CF), pairs(0x04C1, 0x04CE), pairs(0x04D0, 0x052F),
    // Armenian
    span(0x0531, 0x0556, 48),
    // Georgian
    span(0x10A0, 0x10C5, 7264), one(0x10C7, 0x2D27), one(0x10CD, 0x2D2D), span(0x1C90, 0x1CBA, -3008),
    span(0x1CBD, 0x1CBF, -3008),
    // Cherokee
    span(0x13A0, 0x13EF, 38864), span(0x13F0, 0x13F5, 8),
    // Latin Extended Additional
    pairs(0x1E00, 0x1E95), one(0x1E9E, 0x00DF), pairs(0x1EA0, 0x1EFF),
    // Greek Extended
    span(0x1F08, 0x1F0F, -8), span(0x1F18, 0x1F1D, -8), span(0x1F28, 0x1F2F, -8), span(0x1F38, 0x1F3F, -8),
    span(0x1F48, 0x1F4D, -8), one(0x1F59, 0x1F51), one(0x1F5B, 0x1F53), one(0x1F5D, 0x1F55), one(0x1F5F, 0x1F57),
    span(0x1F68, 0x1F6F, -8), span(0x1F88, 0x1F8F, -8), span(0x1F98, 0x1F9F, -8), span(0x1FA8, 0x1FAF, -8),
    span(0x1FB8, 0x1FB9, -8), span(0x1FBA, 0x1FBB, -74), one(0x1FBC, 0x1FB3), span(0x1FC8, 0x1FCB, -86),
    one(0x1FCC, 0x1FC3), span(0x1FD8, 0x1FD9, -8), span(0x1FDA, 0x1FDB, -100), span(0x1FE8, 0x1FE9, -8),
    span(0x1FEA, 0x1FEB, -112), one(0x1FEC, 0x1FE5), span(0x1FF8, 0x1FF9, -128), span(0x1FFA, 0x1FFB, -126),
    one(0x1FFC, 0x1FF3),
    // Letter-like symbols, number forms, enclosed letters
    one(0x2126, 0x03C9), one(0x212A, 0x006B), one(0x212B, 0x00E5), one(0x2132, 0x214E), span(0x2160, 0x216F, 16),
    one(0x2183, 0x2184), span(0x24B6, 0x24CF, 26),
    // Glagolitic, Latin Extended-C, Coptic
    span(0x2C00, 0x2C2F, 48), one(0x2C60, 0x2C61), one(0x2C62, 0x026B), one(0x2C63, 0x1D7D), one(0x2C64, 0x027D),
    pairs(0x2C67, 0x2C6C), one(0x2C6D, 0x0251), one(0x2C6E, 0x0271), one(0x2C6F, 0x0250), one(0x2C70, 0x0252),
    one(0x2C72, 0x2C73), one(0x2C75, 0x2C76), span(0x2C7E, 0x2C7F, -10815), pairs(0x2C80, 0x2CE3),
    one(0x2CEB, 0x2CEC), one(0x2CED, 0x2CEE), one(0x2CF2, 0x2CF3),
    // Cyrillic Extended-B, Latin Extended-D
    pairs(0xA640, 0xA66D), pairs(0xA680, 0xA69B), pairs(0xA722, 0xA72F), pairs(0xA732, 0xA76F), one(0xA779, 0xA77A),
    one(0xA77B, 0xA77C), one(0xA77D, 0x1D79), pairs(0xA77E, 0xA787), one(0xA78B, 0xA78C), one(0xA78D, 0x0265),
    pairs(0xA790, 0xA793), pairs(0xA796, 0xA7A9),
    // Full-width Latin
    span(0xFF21, 0xFF3A, 32),
    // Deseret, Osage, Old Hungarian, Warang Citi, Medefaidrin, Adlam
    span(0x10400, 0x10427, 40), span(0x104B0, 0x104D3, 40), span(0x10C80, 0x10CB2, 64), span(0x118A0, 0x118BF, 32),
    span(0x16E40, 0x16E5F, 32), span(0x1E900, 0x1E921, 34),
});
// clang-format on

constexpr char32_t k_capital_sigma = 0x03A3;
constexpr char32_t k_final_sigma = 0x03C2;
constexpr char32_t k_capital_i_dot = 0x0130;

// Done in signed arithmetic so that negative offsets subtract, then converted back to a code
// point.
char32_t shifted(char32_t c, std::int32_t delta) {
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + delta);
}

// The simple lower-case mapping; the character itself when it has none.
char32_t simple_lower(char32_t c) {
    // One linear pass over the whole table for each code point. The first range holding c decides,
    // so later entries are never consulted for it.
    for (const auto& r : k_ranges) {
        if (c < r.first || c > r.last) continue;
        // An odd offset in an alternate run is already the lower-case member. It is returned
        // unchanged without looking at later ranges.
        if (r.alternate && (c - r.first) % 2 != 0) return c;
        return shifted(c, r.delta);
    }
    return c;
}

// A letter that has a case: it changes when lower-cased, or it is the
// lower-case form of one that does.
bool is_cased(char32_t c) {
    // Upper-case letters and any other point the table changes.
    if (simple_lower(c) != c) return true;
    for (const auto& r : k_ranges) {
        // The code point that would map to c through this range. For c = 'a' (0x61) and the A–Z
        // range this is 0x41, which lies inside the range, so 'a' is cased. Digits, spaces and
        // punctuation fall in no range and are the target of none, so they are uncased.
        const char32_t from = shifted(c, -r.delta);
        if (from < r.first || from > r.last) continue;
        // An odd member of a pairs run is itself a lower-case form, not an upper-case one, so it
        // cannot be the source of c.
        if (r.alternate && (from - r.first) % 2 != 0) continue;
        return true;
    }
    return false;
}

}  // namespace

// The whole text is decoded first, so the code points on both sides of each sigma can be seen.
std::string to_lower(std::string_view utf8) {
    const std::u32string cps = code_points(utf8);
    std::string out;
    // Only a size hint: the output can be longer or shorter than the input. U+0130, for instance,
    // takes two bytes, but its lower-case form takes three.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == k_capital_i_dot) {
            // The table has no entry for U+0130, so this case has to be caught here or the
            // character would stay unchanged.
            out += "i\u0307";
        } else if (c == k_capital_sigma && i > 0 && is_cased(cps[i - 1]) &&
                   (i + 1 == cps.size() || !is_cased(cps[i + 1]))) {
            // Reached for a Σ that follows a cased letter and ends the text or precedes an uncased
            // character, e.g. the last letter of ΟΔΟΣ. A Σ at the start, on its own, or followed
            // by a letter goes through the table to σ (0x03A3 + 32 = 0x03C3).
            out += encode(k_final_sigma);
        } else {
            out += encode(simple_lower(c));
        }
    }
    return out;
}

}  // namespace quorvel::text
