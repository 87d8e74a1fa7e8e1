#pragma once
// Whether a host, as written in a configuration, names this machine's
// loopback interface, judged from the text alone (no name lookup).
#include <string_view>

namespace quorvel::platform {

// "localhost" (any case, an optional final dot), an IPv4 address in
// 127.0.0.0/8, or the IPv6 address ::1 in any of its spellings (also within
// brackets). Surrounding white space is ignored. Anything else — other names,
// even ones that resolve to the loopback — is not.
bool is_loopback_host(std::string_view host);

}  // namespace quorvel::platform
