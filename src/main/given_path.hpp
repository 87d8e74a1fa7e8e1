#pragma once
// A path given to `ls` or `restore`, as the snapshot stores it: in the
// snapshot's own form, or as this machine names a file of a source.
#include <string>

#include "destination/destination.hpp"
#include "platform/error.hpp"

namespace quorvel {

Result<std::string> snapshot_path_of(const destination::Destination& destination, const std::string& given);

}  // namespace quorvel
