#pragma once
// The printed lines of `verify` that both backend families share.
#include "config/model.hpp"
#include "destination/verify_checks.hpp"

namespace quorvel::destination {

// Prints the line and gives whether the check passed.
bool report(const CheckLine& check);

// The same judgement as the backup's own source check, one line per source.
bool check_sources(const config::Target& target);

}  // namespace quorvel::destination
