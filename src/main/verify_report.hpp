#pragma once
// What `verify` found, as data: the checks of each target in the order they
// ran, from which both the human lines and the JSON document are made.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel {

// One line of a target's checks: which check ("key", "source", "companion",
// "login", "destination", "rclone"), its verdict, and its text without the
// mark ("SSH key: /home/me/.ssh/id_ed25519").
struct VerifyCheck {
    std::string check;
    bool ok = false;
    std::string detail;
};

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
