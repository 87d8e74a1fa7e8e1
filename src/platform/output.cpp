#include "platform/output.hpp"

#include <cstdio>

namespace quorvel::out {

namespace {
void write_line(std::FILE* f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}
}  // namespace

void line(std::string_view text) {
    // Keep the two streams in order when they share a terminal.
    std::fflush(stderr);
    write_line(stdout, text);
}

void err_line(std::string_view text) {
    std::fflush(stdout);
    write_line(stderr, text);
}

}  // namespace quorvel::out
