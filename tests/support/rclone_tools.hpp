#pragma once
// Helpers for end-to-end tests of rclone and ftp targets.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {

// The texts, each followed by a line feed.
std::string joined_lines(const std::vector<std::string>& lines);

// The name in the line "snapshot {name} complete" of a backup's output ("" when missing).
std::string completed_snapshot(const std::string& out);

// Runs the real rclone with the sandbox's environment plus the extras.
RunResult run_rclone_cli(const Sandbox& sb, const std::vector<std::string>& args,
                         const platform::EnvAdditions& extra = {});

// Every file below the folder as a path relative to it, sorted; folders end in "/".
std::vector<std::string> tree(const std::string& folder);

// A sample source: folder docs with two files and a subfolder, and a file notes.txt.
void write_sample_sources(const Sandbox& sb);

// For library calls made from the test process itself: the sandbox's HOME and
// rclone config for the scope, restored afterwards.
class ProcessEnvScope {
public:
    explicit ProcessEnvScope(const Sandbox& sb);
    ~ProcessEnvScope();
    ProcessEnvScope(const ProcessEnvScope&) = delete;
    ProcessEnvScope& operator=(const ProcessEnvScope&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quorvel::test
