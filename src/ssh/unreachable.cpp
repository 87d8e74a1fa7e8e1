#include "ssh/unreachable.hpp"

#include <string>

#include "platform/text.hpp"

namespace quorvel::ssh {

namespace {

constexpr std::string_view k_connect = "ssh: connect to host ";
constexpr std::string_view k_resolve = "ssh: Could not resolve hostname ";

// "Connection refused" -> "connection refused": it reads as part of a sentence.
std::string lowered_first(std::string_view reason) {
    std::string out(text::trim(reason));
    const auto capital = [&out](std::size_t i) { return out[i] >= 'A' && out[i] <= 'Z'; };
    // A word in capitals (an abbreviation) stays as it is.
    if (!out.empty() && capital(0) && (out.size() < 2 || !capital(1))) {
        out[0] = static_cast<char>(out[0] - 'A' + 'a');
    }
    return out;
}

std::string where(const config::Target& target) {
    const std::string at = target.user.empty() ? target.host : target.user + "@" + target.host;
    return at + ":" + std::to_string(target.port);
}

// What follows the host (and port) named after ssh's prefix: the reason.
std::string_view reason_after(std::string_view rest) {
    const auto colon = rest.find(": ");
    return colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 2);
}

}  // namespace

std::optional<Error> unreachable(const config::Target& target, std::string_view ssh_stderr) {
    for (const auto& line : text::split_lines(text::decode_lossy(ssh_stderr))) {
        // ssh's line may follow a step's own words on the same line.
        const std::string_view l = text::trim(line);
        const auto at_connect = l.find(k_connect);
        const bool connect = at_connect != std::string_view::npos;
        const auto at = connect ? at_connect + k_connect.size() : l.find(k_resolve);
        if (at == std::string_view::npos) continue;
        const std::string reason = lowered_first(reason_after(l.substr(connect ? at : at + k_resolve.size())));
        if (reason.empty()) continue;
        return Error("cannot reach " + where(target) + " (" + reason + ") — " +
                     (connect ? "is it on?" : "is the host name right?"));
    }
    return std::nullopt;
}

std::optional<Error> unreachable(const config::Target& target, const Error& error) {
    if (auto found = unreachable(target, error.message())) return found;
    for (const auto& cause : error.causes()) {
        if (auto found = unreachable(target, cause)) return found;
    }
    return std::nullopt;
}

}  // namespace quorvel::ssh
