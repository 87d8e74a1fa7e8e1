#pragma once
// The ssh listing's output as a destination listing.
#include <string_view>

#include "snapshots/discovery.hpp"

namespace quorvel::destination {

// The output of ssh::listing_command: entry lines, then after the line
// "/latest" the target of the link.
snapshots::DestinationListing parse_ssh_listing(std::string_view listing_output);

}  // namespace quorvel::destination
