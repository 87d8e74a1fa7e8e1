#pragma once
// Line-by-line output: every line is written and flushed when it happens.
// stdout carries progress and results; stderr failures, warnings and the
// final error line.
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::out {

void line(std::string_view text);      // stdout
void err_line(std::string_view text);  // stderr
// The lines to stderr as err_line writes them, with one write for them all
// (a child's messages relayed: thousands of lines cost one system call).
void err_lines(const std::vector<std::string>& lines);

// Quiet mode (`run --quiet`, `prune --quiet`), for runs started by a timer or
// cron: every line, of both streams, and the output of the children that
// would have shared the terminal, is kept instead of written. What was kept
// for a target goes to stderr only when that target failed or warned;
// otherwise it is dropped.
void set_quiet(bool on);
bool quiet();
// Output a child wrote to a stream it would have shared with the program.
void keep_child_output(std::string_view bytes);
// Starts a target's part: drops what was kept so far.
void begin_target();
// Ends a target's part: what was kept goes to stderr when the target failed
// or printed a warning ("  warning: ..."), and is dropped otherwise.
void end_target(bool failed);
// At the end of the command: like end_target, then quiet mode ends, so the
// final error line is written as usual. Does nothing when not quiet.
void end_quiet(bool failed);

}  // namespace quorvel::out
