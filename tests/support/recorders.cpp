/*
 * Builds /bin/sh scripts that log each call before doing their work. record_line renders one shell
 * command that appends the tool name, each argument and the history file's line count to
 * calls_log. The add_* functions put that command before a body and install the script with
 * Sandbox::add_tool.
 */
#include "support/recorders.hpp"

#include "platform/text.hpp"

namespace quorvel::test {

namespace {

// Single-quoted for sh, each ' written as '\''.
std::string sh_quote(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        // For it's the result is 'it'\''s': close the quote, write an escaped quote, then reopen.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string record_line(const Sandbox& sb, const std::string& name, const std::string& history_file) {
    // The count comes from cat piped into wc -l, so a missing history file prints 0 instead of
    // failing the fake.
    return "{ printf '%s' " + sh_quote(name) + "; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; " +
           "printf ' (history %s)\\n' \"$(cat " + sh_quote(history_file) + " 2>/dev/null | wc -l)\"; } >> " +
           sh_quote(calls_log(sb)) + "\n";
}

}  // namespace

std::string calls_log(const Sandbox& sb) {
    return sb.path("calls.log");
}

std::vector<std::string> recorded_calls(const Sandbox& sb) {
    return text::split_lines(sb.read(calls_log(sb)));
}

void add_recording_fake(const Sandbox& sb, const std::string& name, const std::string& history_file,
                        const std::string& body) {
    sb.add_tool(name, "#!/bin/sh\n" + record_line(sb, name, history_file) + body + "\n");
}

void add_recording_wrapper(const Sandbox& sb, const std::string& name, const std::string& real_path,
                           const std::string& history_file) {
    add_recording_fake(sb, name, history_file, "exec " + sh_quote(real_path) + " \"$@\"");
}

void add_fake_nmcli(const Sandbox& sb, const std::string& history_file, const std::string& state,
                    const std::string& up) {
    // Dispatches on the first two arguments joined by a space; any other pair exits 0.
    add_recording_fake(sb, "nmcli", history_file,
                       "case \"$1 $2\" in\n"
                       "  '-g GENERAL.STATE') printf '%s\\n' " +
                           sh_quote(state) +
                           " ;;\n"
                           "  'connection up') " +
                           up +
                           " ;;\n"
                           "  *) exit 0 ;;\n"
                           "esac");
}

}  // namespace quorvel::test
