#pragma once
// Health-check pings with curl: the URL on success, the URL + "/fail" on failure.
#include <string>
#include <vector>

namespace quorvel::services {

// The URL to request, or "" when the healthcheck setting is blank. On failure
// every trailing "/" goes before "/fail" is added; on success the trimmed
// setting is used as written.
std::string healthcheck_url(const std::string& healthcheck, bool ok);
// Argument vector after "curl".
std::vector<std::string> curl_args(const std::string& url);

// Waits for curl; its output is discarded and its result ignored.
void ping_healthcheck(const std::string& healthcheck, bool ok);

}  // namespace quorvel::services
