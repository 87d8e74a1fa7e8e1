#pragma once
// Starting rclone children: the one place that names the program.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace quorvel::rclone {

// The time limits of every rclone call, given through rclone's environment
// variables so that the echoed command lines stay as they are. A dead server
// or connection ends a call in about a minute: rclone gives up on a
// connection after 15 seconds, and on an open connection after 30 seconds
// in which nothing at all arrives (also the FTP greeting), and tries each
// low-level operation twice. A slow but live transfer keeps data moving and
// is not cut; rclone's own whole-copy retries (3) stay. A value already set
// in the user's environment is left as it is.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> k_time_limits = {{
    {"RCLONE_CONTIMEOUT", "15s"},
    {"RCLONE_TIMEOUT", "30s"},
    {"RCLONE_LOW_LEVEL_RETRIES", "2"},
}};
// The additions with every time limit that neither they nor the program's
// environment set appended.
platform::EnvAdditions with_time_limits(platform::EnvAdditions env);

// rclone keeps no file modes: every file and folder it creates on this
// machine (a backup into a local folder, the files of a restore) gets the
// modes its mask allows. It runs with this mask, so that what it creates is
// its owner's only, whatever the files were at the source.
inline constexpr unsigned k_owner_only_umask = 077;

// Runs rclone with the arguments, the environment additions (plus the time
// limits), the mask above, and the streams.
// The error is a failure to start; a non-zero exit is a Completed value.
// background: started by a helper thread beside the run's own steps (see
// platform::Command::background).
Result<platform::Completed> run_rclone(const std::vector<std::string>& args, const platform::EnvAdditions& env,
                                       const platform::Streams& streams, bool background = false);

// "rclone failed (exit {code})"-style number: the exit code, or the shell's
// 128 + signal for a child ended by a signal.
std::string exit_text(const platform::ExitStatus& status);

// An rclone child that ended without success, as an error: the message with
// rclone's reason (see failure_reason) as its cause when it gave one, never an
// empty one; the stop itself ("stopped by signal N") when the program has been
// asked to stop, which is why rclone ended.
Error failure(std::string message, const platform::Completed& done);

// failure("rclone failed (exit N)", done).
Error rclone_failed(const platform::Completed& done);

}  // namespace quorvel::rclone
