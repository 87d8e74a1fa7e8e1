#pragma once
// Line-by-line output: every line is written and flushed when it happens.
// stdout carries progress and results; stderr failures, warnings and the
// final error line.
#include <string_view>

namespace quorvel::out {

void line(std::string_view text);      // stdout
void err_line(std::string_view text);  // stderr

}  // namespace quorvel::out
