#include <gtest/gtest.h>

#include "services/healthcheck.hpp"
#include "services/notify.hpp"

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

TEST(Healthcheck, CurlArguments) {
    EXPECT_EQ(curl_args("http://127.0.0.1:8080/p/fail"),
              (std::vector<std::string>{"-fsS", "-m", "10", "--retry", "2", "http://127.0.0.1:8080/p/fail"}));
}

TEST(Notify, ArgumentsForSuccessAndFailure) {
    EXPECT_EQ(notify_args("my nås", true, "snapshot 2025-03-09T21-00-00"),
              (std::vector<std::string>{"-a", "Quorvel", "-u", "normal", "-i", "quorvel",
                                        "Backup complete \u2014 my nås", "snapshot 2025-03-09T21-00-00"}));
    EXPECT_EQ(notify_args("nas", false, "rsync failed (exit 23)\nsecond line"),
              (std::vector<std::string>{"-a", "Quorvel", "-u", "critical", "-i", "dialog-error",
                                        "Backup failed \u2014 nas", "rsync failed (exit 23)\nsecond line"}));
}
