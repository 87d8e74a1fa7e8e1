/*
 * Sends health-check pings with curl and reports why one failed. ping_healthcheck turns the
 * setting into a URL with healthcheck_url and passes curl_config's one-line config to curl on
 * standard input, next to curl_args. When curl exits with an error, ping_failure_reason supplies
 * the reason. Each call stands alone; no state is shared.
 */
#include "services/healthcheck.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace quorvel::services {

std::string healthcheck_url(const std::string& healthcheck, bool ok) {
    const std::string_view url = text::trim(healthcheck);
    if (url.empty()) return {};
    if (ok) return std::string(url);
    return std::string(text::strip_trailing_slashes(url)) + "/fail";
}

std::vector<std::string> curl_args() {
    // -f makes an HTTP error answer a failing exit, and "-K -" reads the config holding the URL
    // from standard input.
    return {"-fsS", "-m", "10", "--retry", "2", "-K", "-"};
}

std::string curl_config(const std::string& url) {
    std::string out = "url = \"";
    for (const char c : url) {
        // Each byte is looked at once, so an escape written here is never escaped again; every
        // other byte, non-ASCII ones included, passes unchanged.
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                out += c;
        }
    }
    out += "\"\n";
    return out;
}

std::string ping_failure_reason(std::string_view curl_stderr, const std::string& url) {
    std::string reason;
    for (const std::string& line : text::split_lines(curl_stderr)) {
        // Only the last non-blank line survives, since curl repeats the reason once per retry.
        if (!text::is_blank(line)) reason = text::decode_trimmed(line);
    }
    // "curl: (22) The requested URL returned error: 404": the number is the
    // exit status, which the message gives already.
    if (reason.starts_with("curl: (")) {
        const auto close = reason.find(") ");
        // Example: "curl: (22) The requested URL returned error: 404" becomes "The requested URL
        // returned error: 404".
        if (close != std::string::npos) reason.erase(0, close + 2);
    }
    // An empty URL would match at every position, so no replacing is done.
    if (url.empty()) return reason;
    for (auto at = reason.find(url); at != std::string::npos; at = reason.find(url, at + 1)) {
        reason.replace(at, url.size(), "…");
    }
    return reason;
}

Status ping_healthcheck(const std::string& healthcheck, bool ok) {
    const std::string url = healthcheck_url(healthcheck, ok);
    if (url.empty()) return {};
    // The config goes in as curl's standard input, and standard error is captured for the reason.
    const platform::Streams streams{platform::Input::Bytes, curl_config(url), platform::Output::Discard,
                                    platform::Output::Capture};
    auto done = platform::run({"curl", curl_args(), {}, true}, streams);
    // A machine without curl skips the ping, as it skips a notification
    // without notify-send; the monitor misses the ping and says so.
    if (!done || done->status.success()) return {};
    std::string message = "health check ping failed (curl exit " + std::to_string(done->status.display_code()) + ")";
    std::string reason = ping_failure_reason(done->err, url);
    if (reason.empty()) return fail(std::move(message));
    return fail(std::move(message), std::move(reason));
}

}  // namespace quorvel::services
