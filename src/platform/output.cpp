#include "platform/output.hpp"

#include <cstdio>
#include <string>

namespace quorvel::out {

namespace {

struct Quiet {
    bool on = false;
    std::string kept;     // everything of the current part, in the order it came
    bool warned = false;  // a line went to stderr in the current part
};

Quiet& quiet_state() {
    static Quiet q;
    return q;
}

void write_line(std::FILE* f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
}

void keep_line(std::string_view text) {
    Quiet& q = quiet_state();
    q.kept.append(text);
    q.kept += '\n';
}

}  // namespace

void line(std::string_view text) {
    if (quiet_state().on) return keep_line(text);
    // Keep the two streams in order when they share a terminal.
    std::fflush(stderr);
    write_line(stdout, text);
}

void err_line(std::string_view text) {
    if (quiet_state().on) {
        // A warning of the program's own; relayed tool output is not one.
        if (text.starts_with("  warning: ")) quiet_state().warned = true;
        return keep_line(text);
    }
    std::fflush(stdout);
    write_line(stderr, text);
}

void err_lines(const std::vector<std::string>& lines) {
    if (quiet_state().on) {
        for (const auto& text : lines) err_line(text);
        return;
    }
    std::string block;
    for (const auto& text : lines) {
        block += text;
        block += '\n';
    }
    std::fflush(stdout);
    std::fwrite(block.data(), 1, block.size(), stderr);
    std::fflush(stderr);
}

void set_quiet(bool on) {
    quiet_state() = Quiet{on, {}, false};
}

bool quiet() {
    return quiet_state().on;
}

void keep_child_output(std::string_view bytes) {
    Quiet& q = quiet_state();
    if (bytes.empty()) return;
    q.kept.append(bytes);
    if (q.kept.back() != '\n') q.kept += '\n';
}

void begin_target() {
    Quiet& q = quiet_state();
    q.kept.clear();
    q.warned = false;
}

void end_target(bool failed) {
    Quiet& q = quiet_state();
    if (!q.on) return;
    if ((failed || q.warned) && !q.kept.empty()) {
        std::fwrite(q.kept.data(), 1, q.kept.size(), stderr);
        std::fflush(stderr);
    }
    begin_target();
}

void end_quiet(bool failed) {
    if (!quiet_state().on) return;
    end_target(failed);
    quiet_state().on = false;
}

}  // namespace quorvel::out
