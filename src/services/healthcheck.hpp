#pragma once
// Health-check pings with curl: the URL on success, the URL + "/fail" on failure.
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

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

// Why a ping failed, in one line: the last line curl wrote on standard error
// (with --retry it repeats the reason once per try), without curl's own
// "curl: (N) " prefix, and with the URL, a secret, written as "…" should the
// message hold it. Empty when curl said nothing.
std::string ping_failure_reason(std::string_view curl_stderr, const std::string& url);

// Pings and waits for curl; its standard output is discarded. A ping that
// curl reports failed (an HTTP error answer too, through -f) is the error:
// "health check ping failed (curl exit N)" with the reason. Nothing for a
// blank setting, and nothing when curl cannot be started (not installed).
Status ping_healthcheck(const std::string& healthcheck, bool ok);

}  // namespace quorvel::services
