/*
 * Suggests the known key that a misspelt configuration key most likely meant, and formats the
 * warning for it. Both keys are brought to a common form (ASCII case and '-' folded, split into
 * code points) and compared by optimal string alignment distance, computed with three rolling
 * rows. closest_key keeps the nearest candidate within an edit allowance that grows with the
 * unknown key's length.
 */
#include "config/unknown_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "config/escaped.hpp"
#include "platform/text.hpp"

namespace quorvel::config {

namespace {

// The form in which two keys are compared: ASCII letters in lower case and
// '-' as '_', as code points.
std::u32string comparable(std::string_view key) {
    // Working on code points makes a multi-byte character count as a single edit.
    std::u32string out = text::code_points(key);
    for (char32_t& c : out) {
        if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
        if (c == U'-') c = U'_';
    }
    return out;
}

// Edits from a to b: insertions, removals, replacements and swaps of two
// neighbours (optimal string alignment distance).
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
    const std::size_t n = b.size();
    // before holds row i-2, needed only for swaps; previous holds row i-1; current is row i.
    // Memory grows with b alone.
    std::vector<std::size_t> before(n + 1), previous(n + 1), current(n + 1);
    for (std::size_t j = 0; j <= n; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap of neighbours costs one edit: "ab" against "ba" gives 1 instead of the 2 that
            // two replacements would cost.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        // After both swaps previous is the row just filled and before the one above it; current
        // gets the oldest row, which the next round overwrites entirely.
        before.swap(previous);
        previous.swap(current);
    }
    // When a is empty the loop never runs and the result is n, the length of b.
    return previous[n];
}

std::size_t allowed_edits(std::size_t length) {
    // Counted on the folded unknown key: "hots" (4) allows 1 edit, "crypt-password" (14) allows 3.
    if (length <= 4) return 1;
    if (length <= 8) return 2;
    return 3;
}

}  // namespace

std::optional<std::string> closest_key(std::string_view unknown, std::span<const std::string> known) {
    const std::u32string wanted = comparable(unknown);
    const std::size_t allowed = allowed_edits(wanted.size());
    std::optional<std::string> best;
    // Starting one past the allowance admits only candidates within it; the strict comparison
    // below keeps the first key on a tie.
    std::size_t best_distance = allowed + 1;
    for (const std::string& candidate : known) {
        const std::u32string other = comparable(candidate);
        // The length difference alone is a lower bound of the distance.
        const std::size_t gap =
            wanted.size() > other.size() ? wanted.size() - other.size() : other.size() - wanted.size();
        // With the best so far at 2, a candidate two code points longer or shorter cannot win and
        // is skipped without computing its distance.
        if (gap >= best_distance) continue;
        const std::size_t d = edit_distance(wanted, other);
        if (d < best_distance) {
            best_distance = d;
            best = candidate;
        }
    }
    return best;
}

std::string unknown_key_warning(const std::string& path, const UnknownKey& unknown) {
    std::string out = fmt::format("warning: ignoring unknown key `{}` {} ({}, line {})", escaped(unknown.key),
                                  unknown.where, path, unknown.line);
    // Only the key from the file is escaped; the suggestion comes from the known keys.
    if (unknown.closest) out += fmt::format(" — did you mean `{}`?", *unknown.closest);
    return out;
}

}  // namespace quorvel::config
