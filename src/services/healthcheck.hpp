#pragma once
// Health-check pings with curl: the URL on success, the URL + "/fail" on failure.
#include <string>
#include <vector>

namespace quorvel::services {

// The URL to request, or "" when the healthcheck setting is blank. On failure
// every trailing "/" goes before "/fail" is added; on success the trimmed
// setting is used as written.
std::string healthcheck_url(const std::string& healthcheck, bool ok);
// Argument vector after "curl". The URL is not among the arguments: a
// health-check URL is a bearer token, and a command line is visible to every
// user of the machine (ps, /proc). curl reads it from its standard input as a
// config file instead ("-K -").
std::vector<std::string> curl_args();
// That config: one line `url = "…"`, the URL in double quotes with `\` and
// `"` escaped, and tab, line feed, carriage return and vertical tab written
// as \t, \n, \r, \v (curl's escapes inside quotes).
std::string curl_config(const std::string& url);

// Waits for curl; its output is discarded and its result ignored.
void ping_healthcheck(const std::string& healthcheck, bool ok);

}  // namespace quorvel::services
