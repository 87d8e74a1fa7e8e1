#pragma once
// The ssh listing's output as a destination listing.
#include <string_view>

#include "snapshots/discovery.hpp"

namespace quorvel::destination {

// The output of ssh::listing_command: NUL-terminated names, then after
// "/latest" the target of the link. Names are taken byte for byte (nothing
// trimmed or decoded), so only an entry whose name is exactly a snapshot name
// counts, and `latest` protects only the name it holds exactly. A
// ".deleting-{snapshot name}" entry is what a deletion that was cut off left:
// never a snapshot, listed in `deleting` by that snapshot name.
snapshots::DestinationListing parse_ssh_listing(std::string_view listing_output);

}  // namespace quorvel::destination
