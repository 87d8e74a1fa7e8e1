#pragma once
// Whether a destination folder lies inside one of the folders it backs up.
// Each backup would then copy the earlier snapshots again, so the store grows
// with every run without end. Pure: the paths come resolved (absolute, links
// followed where they exist), so two spellings of one folder compare equal.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::snapshots {

// `inner` is `outer` or a path below it, judged by whole components:
// "/data/backup" is inside "/data" and "/data/", "/database" is not.
bool path_is_within(std::string_view inner, std::string_view outer);

// The index of the first of the sources that holds the destination (or is
// it).
std::optional<std::size_t> enclosing_source(const std::string& dest, const std::vector<std::string>& sources);

}  // namespace quorvel::snapshots
