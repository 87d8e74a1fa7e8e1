#include "platform/command_line.hpp"

namespace quorvel::platform {

std::string windows_quoted_argument(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"'*?[{") == std::string_view::npos) return std::string(arg);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each backslash before a quote is doubled, and the quote escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so it stays a quote.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line;
    if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
        line = "\"" + std::string(program) + "\"";
    } else {
        line = std::string(program);
    }
    for (const auto& arg : args) {
        line += ' ';
        line += windows_quoted_argument(arg);
    }
    return line;
}

}  // namespace quorvel::platform
