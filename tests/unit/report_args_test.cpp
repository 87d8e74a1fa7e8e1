#include <gtest/gtest.h>

#include "services/healthcheck.hpp"

using namespace quorvel::services;

TEST(Healthcheck, UrlForms) {
    struct Case {
        std::string setting;
        bool ok;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"https://hc.example/ping/abc", true, "https://hc.example/ping/abc"},
        {"https://hc.example/ping/abc", false, "https://hc.example/ping/abc/fail"},
        {"https://hc.example/ping/abc/", true, "https://hc.example/ping/abc/"},  // kept on success
        {"https://hc.example/ping/abc///", false, "https://hc.example/ping/abc/fail"},
        {" \u3000https://hc.example/x/ \t", true, "https://hc.example/x/"},  // trimmed (Unicode space too)
        {" https://hc.example/x/ ", false, "https://hc.example/x/fail"},
        {"", true, ""},
        {" \t ", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(healthcheck_url(c.setting, c.ok), c.url) << c.setting << " " << c.ok;
}

// The URL never is an argument of curl (a command line is visible to every
// user of the machine): curl reads it from its standard input as a config.
TEST(Healthcheck, CurlReadsTheUrlFromItsInputNotItsArguments) {
    EXPECT_EQ(curl_args(), (std::vector<std::string>{"-fsS", "-m", "10", "--retry", "2", "-K", "-"}));
    EXPECT_EQ(curl_config("https://hc.example/ping/abc"), "url = \"https://hc.example/ping/abc\"\n");
    EXPECT_EQ(curl_config("a\"b\\c\td\ne\rf\vg h"), "url = \"a\\\"b\\\\c\\td\\ne\\rf\\vg h\"\n");
}

// The reason of a failed ping, as curl words it: one line, without curl's
// exit number (the message has it), never with the URL itself.
TEST(Healthcheck, PingFailureReasonIsOneLineWithoutTheUrl) {
    const std::string url = "https://hc.example/ping/s3cr3t/fail";
    const struct {
        std::string err, reason;
    } cases[] = {
        {"curl: (22) The requested URL returned error: 404\n", "The requested URL returned error: 404"},
        // --retry repeats the reason once per try; the last one counts.
        {"curl: (6) Could not resolve host: hc.example\ncurl: (6) Could not resolve host: hc.example\n\n",
         "Could not resolve host: hc.example"},
        {"curl: (3) URL rejected: " + url + "\n", "URL rejected: …"},
        {"something else \r\n", "something else"},
        {"", ""},
        {" \n\t\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ping_failure_reason(c.err, url), c.reason) << c.err;
}
