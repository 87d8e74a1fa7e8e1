#pragma once
// Keys of the configuration file that no part of the program reads. They are
// accepted (other programs may write to the file), but a misspelt key would
// silently keep its default — `crypt-password` leaving a destination
// unencrypted — so each one is reported with the closest key that is read.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::config {

struct UnknownKey {
    std::string key;                     // as written in the file
    std::string where;                   // "at the top level", "in [[target]] 'nas'", ...
    std::size_t line = 0;                // 1-based line of the key
    std::optional<std::string> closest;  // the known key it most likely meant
};

// The known key closest to the unknown one, when it is close enough to be a
// slip of the keyboard: at most one edit for keys of up to four characters,
// two up to eight, three beyond (an edit being an inserted, removed or
// replaced character, or two neighbours swapped). Case and '-' for '_' count
// as no difference at all. On a tie the first known key wins.
std::optional<std::string> closest_key(std::string_view unknown, std::span<const std::string> known);

// "warning: ignoring unknown key `{key}` {where} ({path}, line {n})",
// followed by " — did you mean `{closest}`?" when there is one. The key is
// shown escaped.
std::string unknown_key_warning(const std::string& path, const UnknownKey& unknown);

}  // namespace quorvel::config
