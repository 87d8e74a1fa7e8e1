// The health-check URL as the real curl reads it from its standard input.
#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "services/healthcheck.hpp"

using namespace quorvel::services;

// The real curl reads the config back as the same URL. Port 1 of the
// loopback refuses at once (or the URL is refused as malformed before any
// connection); only the URL curl read is looked at.
TEST(Healthcheck, RealCurlReadsBackTheSameUrl) {
    for (const std::string url : {"http://127.0.0.1:1/ping/abc", "http://127.0.0.1:1/ping/a\"b\\c?x=\"1\"&y=%20#f",
                                  "http://127.0.0.1:1/p q", "http://127.0.0.1:1/tab\there"}) {
        const quorvel::platform::Streams streams{quorvel::platform::Input::Bytes, curl_config(url),
                                                 quorvel::platform::Output::Capture,
                                                 quorvel::platform::Output::Discard};
        auto r = quorvel::platform::run({"curl", {"-s", "-o", "/dev/null", "-w", "%{url}", "-K", "-"}, {}}, streams);
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(r->out, url);
    }
}
