#pragma once
// Test sandbox: a fresh temporary folder per test, with its own HOME, kept
// when the test fails. Runs the built quorvel binary inside it.
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace quorvel::test {

struct RunResult {
    int code = -1;  // exit code, or -1 when ended by a signal
    std::string out;
    std::string err;
};

// Runs a command to completion with its output collected; when it could not
// start, code -1 and the reason in err.
RunResult run_collected(const platform::Command& cmd);

// The arguments of env(1) that start quorvel in `cwd` with `args`: the
// program's own variables are removed unless `extra` sets them.
std::vector<std::string> quorvel_env_args(const std::string& cwd, const platform::EnvAdditions& extra,
                                          const std::vector<std::string>& args);

// Absolute path of the built quorvel binary.
std::string quorvel_bin();
// True when the tests run under CI=true: fixtures must not skip there.
bool in_ci();

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    [[nodiscard]] const std::string& root() const { return root_; }
    [[nodiscard]] std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    // A folder first on PATH for fakes and wrappers.
    [[nodiscard]] std::string bin_dir() const { return root_ + "/bin"; }
    [[nodiscard]] std::string home() const { return root_ + "/home"; }

    // Writes a file (creating parent folders); mode applied when not 0. A
    // ".toml" file is written 0600 unless a mode is given, as `init` writes it.
    void write(const std::string& rel, const std::string& contents, int mode = 0) const;
    [[nodiscard]] std::string read(const std::string& rel) const;
    // Puts an executable script into bin_dir().
    void add_tool(const std::string& name, const std::string& script) const;

    // Environment for the binary: HOME=home(), PATH=bin_dir() and then the
    // machine's programs without quorvel's own (an installed quorvel-ssh
    // never stands in for the build's), the QUORVEL_* variables cleared,
    // plus the extras.
    [[nodiscard]] platform::EnvAdditions env(const platform::EnvAdditions& extra = {}) const;

    // Runs quorvel with the arguments in cwd (default: root()).
    RunResult run(const std::vector<std::string>& args, const platform::EnvAdditions& extra = {},
                  const std::string& cwd = "") const;

private:
    std::string root_;
};

}  // namespace quorvel::test
