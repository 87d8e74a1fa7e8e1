#include <gtest/gtest.h>

#include "main/verify_checks.hpp"

using namespace quorvel;

TEST(VerifyChecks, DestinationAnswers) {
    struct Case {
        const char* answer;
        const char* line;
    };
    const Case cases[] = {
        {"writable", "  ✓ dest writable: /srv/backups/"},
        {"parent-writable", "  ✓ dest will be created: /srv/backups/"},
        {"readonly", "  ✗ dest not writable: /srv/backups/"},
        {"no-access", "  ✗ dest not accessible (no-access): /srv/backups/"},
        {"", "  ✗ dest not accessible (): /srv/backups/"},
        {"Writable", "  ✗ dest not accessible (Writable): /srv/backups/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_line(destination_check(c.answer, "/srv/backups/")), c.line) << c.answer;
    }
}

TEST(VerifyChecks, LoginFailureReasonIsFirstStderrLine) {
    EXPECT_EQ(login_failure_reason("user@h: Permission denied (publickey).\r\nmore\n"),
              "user@h: Permission denied (publickey).");
    EXPECT_EQ(login_failure_reason("  ssh: connect to host 127.0.0.1 port 1: Connection refused  \n"),
              "ssh: connect to host 127.0.0.1 port 1: Connection refused");
    EXPECT_EQ(login_failure_reason(""), "failed");
    EXPECT_EQ(login_failure_reason("bad \xff byte"), "bad \uFFFD byte");
}
