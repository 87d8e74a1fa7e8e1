// Which hosts, as written in a configuration, are this machine's loopback.
#include <gtest/gtest.h>

#include "platform/loopback.hpp"

using quorvel::platform::is_loopback_host;

TEST(Loopback, HostsOfThisMachineAndOthers) {
    // Each case pairs a host, as it would be written in a configuration, with whether
    // is_loopback_host must take it as this machine without any name lookup.
    struct Case {
        const char* host;
        bool loopback;
    };
    // The true cases show that letter case, one trailing dot and surrounding spaces are ignored,
    // that any 127.x.y.z address counts, and that ::1 counts in bracketed and fully written-out
    // forms; short, long or out-of-range forms are false.
    const Case cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"localhost.", true},
        {" localhost ", true},
        {"127.0.0.1", true},
        {"127.255.10.3", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"0000::0001", true},
        // Not the loopback, or not recognisable as it without a name lookup.
        {"", false},
        {"localhost.localdomain", false},
        {"mylocalhost", false},
        {"localhostx", false},
        {"128.0.0.1", false},
        {"10.127.0.1", false},
        {"127.0.0", false},
        {"127.0.0.1.5", false},
        {"127.0.0.256", false},
        {"127.0.0.1a", false},
        {"127..0.1", false},
        {"::", false},
        {"::2", false},
        {"1::1", false},
        {"::1::", false},
        {"0:0:0:0:0:0:0:0:1", false},
        {"::00001", false},
        {"nas.local", false},
        {"192.168.1.10", false},
    };
    // The host is quoted in the failure message so that cases differing only in spaces, or the
    // empty host, can still be told apart.
    for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << '"' << c.host << '"';
}
