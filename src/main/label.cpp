/*
 * Opens the target's destination only to build its header line.
 */
#include "main/label.hpp"

#include "destination/destination.hpp"

namespace quorvel {

std::string target_header(const config::Target& target) {
    return destination::target_header(*destination::open(target));
}

}  // namespace quorvel
