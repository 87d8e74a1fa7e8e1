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
    return {"-fsS", "-m", "10", "--retry", "2", "-K", "-"};
}

std::string curl_config(const std::string& url) {
    std::string out = "url = \"";
    for (const char c : url) {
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

void ping_healthcheck(const std::string& healthcheck, bool ok) {
    const std::string url = healthcheck_url(healthcheck, ok);
    if (url.empty()) return;
    const platform::Streams streams{platform::Input::Bytes, curl_config(url), platform::Output::Discard,
                                    platform::Output::Discard};
    (void)platform::run({"curl", curl_args(), {}, true}, streams);
}

}  // namespace quorvel::services
