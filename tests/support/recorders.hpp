#pragma once
// Recording stand-ins first on PATH for the run's external calls. Each one
// appends a line to calls_log(sb): its name, each argument in brackets, and
// how many lines history_file held at that moment, e.g.
//   nmcli [connection] [up] [id] [office] (history 0)
// so a test sees both the argument vectors and the order of the calls
// relative to each other and to the history write.
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace quorvel::test {

std::string calls_log(const Sandbox& sb);
// The calls recorded so far, one per line.
std::vector<std::string> recorded_calls(const Sandbox& sb);

// A recording fake: records, then runs `body` (shell text; the arguments are
// still in "$@").
void add_recording_fake(const Sandbox& sb, const std::string& name, const std::string& history_file,
                        const std::string& body = "exit 0");
// A recording wrapper around the real program at real_path: records, then
// execs it with the same arguments.
void add_recording_wrapper(const Sandbox& sb, const std::string& name, const std::string& real_path,
                           const std::string& history_file);

// nmcli fake: prints `state` for the status query; `up` runs as the body of
// "connection up" (e.g. "exit 0" or "echo boom >&2; exit 4"); "connection
// down" succeeds.
void add_fake_nmcli(const Sandbox& sb, const std::string& history_file, const std::string& state,
                    const std::string& up = "exit 0");

}  // namespace quorvel::test
