#pragma once
// Readers of rclone's output, kept pure so they are tested on plain strings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rclone/rclone.hpp"

namespace quorvel::rclone {

// Output of `rclone lsf {root}`: folders end in "/", markers are
// "{snapshot}.incomplete" files. Folders with a marker are left out of
// `folders`; only markers whose name is a snapshot name are kept.
RemoteListing parse_listing(std::string_view lsf_stdout);

// What `rclone backend features {remote}` says about a remote.
struct Features {
    bool copy = false;                // server-side copy ("Features"."Copy" is true)
    std::vector<std::string> hashes;  // hash types the remote supports ("Hashes")
};
// Nothing when the text is not a JSON object.
std::optional<Features> parse_features(std::string_view json_text);

// The number right before the first usable "differences found" in rclone's
// check output, or nothing when no line gives one.
std::optional<std::uint64_t> parse_difference_count(std::string_view check_stderr);

}  // namespace quorvel::rclone
