#pragma once
// The one child-process runner: a program looked up on PATH, an argument
// vector (never a shell), environment additions on top of the inherited
// environment, and a mode for each standard stream.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace quorvel::platform {

using EnvAdditions = std::vector<std::pair<std::string, std::string>>;

enum class Input { Empty, Inherit, Bytes };
// Tee: captured, and also written to the program's own stream (stdout for
// the child's stdout, stderr for its stderr) as it arrives, so that a child's
// live output is seen while the caller still gets all of it afterwards.
enum class Output { Inherit, Capture, Discard, Tee };

struct Command {
    std::string program;
    std::vector<std::string> args;
    EnvAdditions env;
    // Started without a console window of its own (on Windows the creation
    // flag CREATE_NO_WINDOW); other systems have no such window to keep away.
    bool no_window = false;
    // The file-mode creation mask the child starts with (for example 077:
    // whatever it creates is its owner's only); nothing keeps the program's
    // own. Windows has no such mask and ignores it.
    std::optional<unsigned> umask = std::nullopt;
    // Started by a helper thread beside the program's main work (a lease
    // renewal): not the child that stop signals are passed on to.
    bool background = false;
};

// Looks at one line of a child's captured output as it arrives (without its
// line break; a last line without one at the end) and says whether to keep it.
using LineKept = std::function<bool(std::string_view line)>;

struct Streams {
    Input in = Input::Empty;
    std::string in_bytes;  // written to the child's stdin when in == Bytes
    Output out = Output::Capture;
    Output err = Output::Capture;
    // For a captured stream (Capture or Tee) whose output can be too large to
    // hold (a line per file of a tree of millions): each line goes through
    // the function as it arrives, and Completed holds only the lines it kept,
    // each followed by '\n'. Empty: everything is kept as it came.
    LineKept out_kept = {};
    LineKept err_kept = {};
};

// Collected: stdin empty, stdout and stderr captured.
inline Streams collected() {
    return {};
}
// Shares the terminal: all three streams inherited.
inline Streams shared() {
    return {Input::Inherit, {}, Output::Inherit, Output::Inherit};
}

class ExitStatus {
public:
    static ExitStatus exited(int code) { return ExitStatus(code, std::nullopt); }
    static ExitStatus signalled(int sig) { return ExitStatus(std::nullopt, sig); }

    [[nodiscard]] std::optional<int> code() const { return code_; }
    [[nodiscard]] std::optional<int> signal() const { return signal_; }
    [[nodiscard]] bool success() const { return code_ && *code_ == 0; }
    // The number shown in "exit {code}" messages: the exit code, or 128 + the
    // signal number for a child ended by a signal (the shell's convention).
    [[nodiscard]] int display_code() const { return code_ ? *code_ : 128 + signal_.value_or(0); }

private:
    ExitStatus(std::optional<int> c, std::optional<int> s) : code_(c), signal_(s) {}
    std::optional<int> code_;
    std::optional<int> signal_;
};

struct Completed {
    ExitStatus status;
    std::string out;  // captured stdout (empty unless captured)
    std::string err;  // captured stderr (empty unless captured)
};

// Runs the command to completion. The error is a failure to start (the
// operating system's description); a non-zero exit is a Completed value.
// Before a child that shares stdout or stderr starts, the program's own
// output is flushed so lines appear in the order they happened.
Result<Completed> run(const Command& command, const Streams& streams);

// Sends this signal on to the child that is running now (if any). Used by the
// program's signal handlers so that stopping the program stops its child too.
void forward_signal_to_child(int sig);

// Tests only: called in the moment between a child's start and its record as
// the running child, the one moment a stop signal could otherwise miss it.
void set_child_started_hook(void (*hook)());

}  // namespace quorvel::platform
