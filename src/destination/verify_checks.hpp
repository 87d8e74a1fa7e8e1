#pragma once
// The texts of the preflight check lines that depend on a program's answer.
#include <optional>
#include <string>
#include <string_view>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "rclone/dest_check.hpp"
#include "snapshots/sources.hpp"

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

// The verdict on the destination check's answer (its trimmed standard output);
// user: the login name the check ran as ("" when ssh chose it).
CheckLine destination_check(std::string_view answer, const std::string& dest, const std::string& user);

// The line of one source ({path} home-expanded): ✓ for a folder with entries
// or a file, and for an empty folder when the target allows empty sources;
// ✗ with the reason otherwise.
CheckLine source_check(const std::string& path, const snapshots::SourceStatus& status, bool allow_empty);

// The line of an rclone destination that cannot be written or read; nothing
// for one that lists or can be created ({remote} is the shown remote path).
std::optional<CheckLine> rclone_destination_problem(const rclone::DestinationState& state, const std::string& remote);

// The line when the companion ssh client that rsync runs cannot be found
// ({folder} is where it belongs: beside the program).
CheckLine companion_missing(const std::string& folder);

// The warning of `verify` for an ftp target without TLS whose host is not
// this machine's loopback: the password and the files cross the network in
// clear text. None for other targets.
std::optional<std::string> plain_ftp_warning(const config::Target& target);

// The line of the file of certificates an ftp target trusts ({path} as
// home-expanded): ✓ when it can be read, ✗ with the reason otherwise.
CheckLine trusted_certificate_check(const std::string& path, const Status& readable);

// Shown when `rclone version` cannot run.
inline constexpr std::string_view k_rclone_install_hint = "winget install Rclone.Rclone, or rclone.org";

}  // namespace quorvel
