#include <gtest/gtest.h>

#include "destination/verify_checks.hpp"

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

TEST(VerifyChecks, SourceLines) {
    using snapshots::SourceState;
    struct Case {
        snapshots::SourceStatus status;
        bool allow_empty;
        const char* line;
    };
    const Case cases[] = {
        {{SourceState::Ready, ""}, false, "  ✓ source /data"},
        {{SourceState::Missing, ""}, false, "  ✗ source /data"},
        {{SourceState::Empty, ""}, false, "  ✗ source /data is empty — is the disk or share mounted?"},
        {{SourceState::Empty, ""}, true, "  ✓ source /data"},
        {{SourceState::Unreadable, "Permission denied"}, true, "  ✗ source /data cannot be read (Permission denied)"},
    };
    for (const Case& c : cases) EXPECT_EQ(check_line(source_check("/data", c.status, c.allow_empty)), c.line);
}

TEST(VerifyChecks, RcloneDestinationProblems) {
    using Kind = rclone::DestinationState::Kind;
    const std::string remote = ":ftp:backups/cloud";
    EXPECT_FALSE(rclone_destination_problem({Kind::Readable, remote, ""}, remote));
    EXPECT_FALSE(rclone_destination_problem({Kind::WillBeCreated, ":ftp:", ""}, remote));
    EXPECT_EQ(check_line(*rclone_destination_problem({Kind::BelowFile, ":ftp:backups", ""}, remote)),
              "  ✗ dest not writable: :ftp:backups/cloud (:ftp:backups is not a folder)");
    EXPECT_EQ(check_line(*rclone_destination_problem({Kind::Unreadable, remote, "login incorrect"}, remote)),
              "  ✗ dest not accessible (login incorrect): :ftp:backups/cloud");
    EXPECT_EQ(check_line(companion_missing("/opt/quorvel/bin")),
              "  ✗ quorvel-ssh not found (it belongs beside quorvel in /opt/quorvel/bin) — rsync needs it for every "
              "backup of this target; reinstall Quorvel");
}
