#pragma once
// The texts of the preflight check lines that depend on a program's answer.
#include <string>
#include <string_view>

namespace quorvel {

struct CheckLine {
    bool ok = false;
    std::string text;
};

// "  ✓ {text}" or "  ✗ {text}".
std::string check_line(const CheckLine& check);

// The reason shown after "SSH connection: " for a failed login: the first
// line of ssh's standard error, trimmed; "failed" when it has none.
std::string login_failure_reason(std::string_view ssh_stderr);

// The verdict on the destination check's answer (its trimmed standard output).
CheckLine destination_check(std::string_view answer, const std::string& dest);

// Shown when `rclone version` cannot run.
inline constexpr std::string_view k_rclone_install_hint = "winget install Rclone.Rclone, or rclone.org";

}  // namespace quorvel
