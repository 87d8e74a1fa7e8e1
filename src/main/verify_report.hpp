#pragma once
// What `verify` found, as data: the checks of each target in the order they
// ran, from which both the human lines and the JSON document are made.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "destination/preflight.hpp"

namespace quorvel {

using destination::VerifyCheck;

struct TargetVerdict {
    std::string target;
    std::string destination;  // the destination label of the header line
    std::vector<VerifyCheck> checks;
    bool ok = false;
};

// {"targets": [{"target", "destination", "checks": [{"check", "ok",
// "detail"}, …], "ok"}, …], "ok": every target passed}
nlohmann::ordered_json verify_json(const std::vector<TargetVerdict>& targets);

}  // namespace quorvel
