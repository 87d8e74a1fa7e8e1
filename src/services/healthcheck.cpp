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

std::vector<std::string> curl_args(const std::string& url) {
    return {"-fsS", "-m", "10", "--retry", "2", url};
}

void ping_healthcheck(const std::string& healthcheck, bool ok) {
    const std::string url = healthcheck_url(healthcheck, ok);
    if (url.empty()) return;
    const platform::Streams streams{platform::Input::Inherit, {}, platform::Output::Discard, platform::Output::Discard};
    (void)platform::run({"curl", curl_args(url), {}, true}, streams);
}

}  // namespace quorvel::services
