#pragma once
// A destination on this machine that lies inside one of the target's
// sources: every backup would copy the earlier snapshots again, so the store
// grows with each run without end. Such a target is refused (run and verify)
// rather than the destination excluded by itself: a store inside what it
// protects goes with it when that disk fails, so the configuration is wrong
// either way, and a silent exclusion would hide that.
#include <optional>
#include <string>

#include "config/model.hpp"

namespace quorvel::destination {

struct DestInSource {
    std::string dest;    // as configured
    std::string source;  // as configured, home-expanded
};

// "the destination {dest} lies inside the source {source} — every backup
// would copy the earlier snapshots again; choose a destination outside the
// sources".
std::string dest_in_source_message(const DestInSource& found);

// Where it can be told: an rclone target stored in a local folder, and an ssh
// target whose host is a loopback address, whose dest is an absolute path and
// whose server has this machine's identity (asked only when the paths say
// inside, so a tunnel to another machine is not taken for this one). Paths
// are compared with links resolved as far as they exist.
std::optional<DestInSource> dest_inside_source(const config::Target& target);

}  // namespace quorvel::destination
