#include "main/verify_checks.hpp"

#include "platform/text.hpp"

namespace quorvel {

std::string check_line(const CheckLine& check) {
    return std::string(check.ok ? "  ✓ " : "  ✗ ") + check.text;
}

std::string login_failure_reason(std::string_view ssh_stderr) {
    const std::string decoded = text::decode_lossy(ssh_stderr);
    // No line at all (nothing written) reads as a plain failure; a first line
    // that is only white space is shown as it trims, like any other.
    if (decoded.empty()) return "failed";
    return std::string(text::trim(text::first_line(decoded)));
}

CheckLine destination_check(std::string_view answer, const std::string& dest) {
    if (answer == "writable") return {true, "dest writable: " + dest};
    if (answer == "parent-writable") return {true, "dest will be created: " + dest};
    if (answer == "readonly") return {false, "dest not writable: " + dest};
    return {false, "dest not accessible (" + std::string(answer) + "): " + dest};
}

}  // namespace quorvel
