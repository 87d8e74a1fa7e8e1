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
