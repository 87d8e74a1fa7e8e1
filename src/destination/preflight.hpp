#pragma once
// The checks of `verify` that both backend families share, and the record
// of a target's checks from which the human lines and the JSON document are
// made.
#include <string>
#include <vector>

#include "config/model.hpp"
#include "destination/verify_checks.hpp"

namespace quorvel::destination {

// One line of a target's checks: which check ("key", "source", "companion",
// "login", "destination", "rclone", "history"), its verdict, and its text
// without the mark ("SSH key: /home/me/.ssh/id_ed25519").
struct VerifyCheck {
    std::string check;
    bool ok = false;
    std::string detail;
};

// The checks of the target being verified, kept in order; for the human
// output each line is also printed as it is made.
class Checks {
public:
    explicit Checks(bool print) : print_(print) {}

    // Keeps (and prints) the line and gives whether the check passed.
    bool report(const char* check, const CheckLine& line);
    // A line that informs without a verdict ("  · {text}"); it passes.
    void note(const char* check, const std::string& text);
    std::vector<VerifyCheck> take();

private:
    bool print_;
    std::vector<VerifyCheck> kept_;
};

// The same judgement as the backup's own source check, one line per source,
// and a line when the destination lies inside a source.
bool check_sources(Checks& checks, const config::Target& target);

}  // namespace quorvel::destination
