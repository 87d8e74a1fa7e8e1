/*
 * Tests the verify step's check builders by comparing their exact output. check_line renders a
 * check as two spaces, a ✓ or ✗ mark and the check's text, so every expected string fixes the
 * wording byte for byte. The cases cover destination_check's server answers, login_failure_reason,
 * source_check states, rclone destination problems and the companion program, the `verify --json`
 * document, the plain-FTP warning and the trusted certificate check. Any change of wording in the
 * checks has to be made here too.
 */
#include <gtest/gtest.h>

#include "destination/verify_checks.hpp"
#include "main/verify_report.hpp"

using namespace quorvel;

TEST(VerifyChecks, DestinationAnswers) {
    struct Case {
        const char* answer;
        const char* line;
    };
    // Answers are matched exactly and case-sensitively: "Writable" falls through to the
    // not-accessible form with the answer shown in parentheses, and an empty answer reads as the
    // server giving no answer.
    const Case cases[] = {
        {"writable", "  ✓ dest writable: /srv/backups/"},
        {"parent-writable", "  ✓ dest will be created: /srv/backups/"},
        {"readonly", "  ✗ dest not writable: /srv/backups/"},
        {"no-access",
         "  ✗ dest not accessible: nasbk cannot create /srv/backups/ (/srv is missing or not writable for nasbk) — "
         "create it on the server and give nasbk write access to it"},
        {"", "  ✗ dest not accessible: /srv/backups/ (the server gave no answer)"},
        {"Writable", "  ✗ dest not accessible (Writable): /srv/backups/"},
    };
    for (const Case& c : cases) {
        // Streaming the answer labels a failing comparison with the case that caused it.
        EXPECT_EQ(check_line(destination_check(c.answer, "/srv/backups/", "nasbk")), c.line) << c.answer;
    }
    // The folder it would be made in, as the server's dirname names it; the
    // login ssh chose when the target names none.
    const auto no_access = [](const std::string& dest, const std::string& user) {
        // Only the check's text is compared here, without the mark and indent that check_line
        // adds.
        return destination_check("no-access", dest, user).text;
    };
    // An empty user becomes "the ssh user" everywhere the name appears; for "/backups" the folder
    // it would be made in is "/".
    EXPECT_EQ(no_access("/backups", ""),
              "dest not accessible: the ssh user cannot create /backups (/ is missing or not writable for the ssh "
              "user) — create it on the server and give the ssh user write access to it");
    // A relative name with no slash has "." as the folder it would be made in.
    EXPECT_NE(no_access("backups", "u").find("(. is missing"), std::string::npos);
    // Repeated and trailing slashes are dropped before taking the parent, so "a//b//" is made in
    // "a".
    EXPECT_NE(no_access("a//b//", "u").find("(a is missing"), std::string::npos);
}

TEST(VerifyChecks, LoginFailureReasonIsFirstStderrLine) {
    // Only the first line counts, and the "\r" before its "\n" is removed.
    EXPECT_EQ(login_failure_reason("user@h: Permission denied (publickey).\r\nmore\n"),
              "user@h: Permission denied (publickey).");
    // Leading and trailing spaces are trimmed.
    EXPECT_EQ(login_failure_reason("  ssh: connect to host 127.0.0.1 port 1: Connection refused  \n"),
              "ssh: connect to host 127.0.0.1 port 1: Connection refused");
    // Empty stderr still gives a reason, "failed".
    EXPECT_EQ(login_failure_reason(""), "failed");
    // The invalid byte 0xff is replaced by U+FFFD, keeping the reason valid UTF-8.
    EXPECT_EQ(login_failure_reason("bad \xff byte"), "bad \uFFFD byte");
}

TEST(VerifyChecks, SourceLines) {
    using snapshots::SourceState;
    struct Case {
        snapshots::SourceStatus status;
        bool allow_empty;
        const char* line;
    };
    // allow_empty turns only the Empty state into a pass; an Unreadable source fails even with it
    // set, and its reason is shown in parentheses.
    const Case cases[] = {
        {{SourceState::Ready, ""}, false, "  ✓ source /data"},
        {{SourceState::Missing, ""}, false, "  ✗ source /data not found"},
        {{SourceState::Empty, ""}, false, "  ✗ source /data is empty — is the disk or share mounted?"},
        {{SourceState::Empty, ""}, true, "  ✓ source /data"},
        {{SourceState::Unreadable, "Permission denied"}, true, "  ✗ source /data cannot be read (Permission denied)"},
    };
    for (const Case& c : cases) EXPECT_EQ(check_line(source_check("/data", c.status, c.allow_empty)), c.line);
}

TEST(VerifyChecks, RcloneDestinationProblems) {
    using Kind = rclone::DestinationState::Kind;
    const std::string remote = ":ftp:backups/cloud";
    // Readable gives no problem, and so does WillBeCreated, even though its state names ":ftp:"
    // rather than the remote.
    EXPECT_FALSE(rclone_destination_problem({Kind::Readable, remote, ""}, remote));
    EXPECT_FALSE(rclone_destination_problem({Kind::WillBeCreated, ":ftp:", ""}, remote));
    // BelowFile reports the whole remote as not writable and names the path that is not a folder;
    // the test expects a problem, so it dereferences the result.
    EXPECT_EQ(check_line(*rclone_destination_problem({Kind::BelowFile, ":ftp:backups", ""}, remote)),
              "  ✗ dest not writable: :ftp:backups/cloud (:ftp:backups is not a folder)");
    // Unreadable puts the backend's message in parentheses after "not accessible".
    EXPECT_EQ(check_line(*rclone_destination_problem({Kind::Unreadable, remote, "login incorrect"}, remote)),
              "  ✗ dest not accessible (login incorrect): :ftp:backups/cloud");
    // companion_missing names the folder in which quorvel-ssh was expected.
    EXPECT_EQ(check_line(companion_missing("/opt/quorvel/bin")),
              "  ✗ quorvel-ssh not found (it belongs beside quorvel in /opt/quorvel/bin) — rsync needs it for every "
              "backup of this target; reinstall Quorvel");
}

// The document of `verify --json`: key order, a target's checks in the order
// they ran, and the overall verdict (false as soon as one target failed;
// true for no targets at all).
TEST(VerifyJson, ExactDocument) {
    // One failing and one passing target; "caf\xc3\xa9" is UTF-8 for "café" and is expected back
    // unescaped in the dump.
    const std::vector<TargetVerdict> verdicts = {
        {"nas",
         "me@nas.local",
         {{"key", true, "no key set (using ssh-agent)"},
          {"source", true, "source /home/me/docs"},
          {"login", false, "SSH connection: ssh: connect to host nas.local port 22: Connection refused"}},
         false},
        {"cloud",
         "rclone /b/cloud",
         {{"source", true, "source /home/me/caf\xc3\xa9"}, {"rclone", true, "rclone backend → /b/cloud"}},
         true},
    };
    // The expected text fixes the key order target, destination, checks, ok, and ends with
    // "ok":false because the first target failed.
    EXPECT_EQ(
        verify_json(verdicts).dump(),
        R"j({"targets":[{"target":"nas","destination":"me@nas.local","checks":[)j"
        R"j({"check":"key","ok":true,"detail":"no key set (using ssh-agent)"},)j"
        R"j({"check":"source","ok":true,"detail":"source /home/me/docs"},)j"
        R"j({"check":"login","ok":false,"detail":"SSH connection: ssh: connect to host nas.local port 22: Connection refused"}],"ok":false},)j"
        R"j({"target":"cloud","destination":"rclone /b/cloud","checks":[)j"
        R"j({"check":"source","ok":true,"detail":"source /home/me/café"},)j"
        R"j({"check":"rclone","ok":true,"detail":"rclone backend → /b/cloud"}],"ok":true}],"ok":false})j");
    // A single passing target makes the overall verdict true.
    EXPECT_EQ(verify_json({verdicts[1]}).dump(),
              R"j({"targets":[{"target":"cloud","destination":"rclone /b/cloud","checks":[)j"
              R"j({"check":"source","ok":true,"detail":"source /home/me/café"},)j"
              R"j({"check":"rclone","ok":true,"detail":"rclone backend → /b/cloud"}],"ok":true}],"ok":true})j");
    // No targets at all still gives true.
    EXPECT_EQ(verify_json({}).dump(), R"j({"targets":[],"ok":true})j");
}

TEST(VerifyChecks, PlainFtpToAnotherHostIsAWarning) {
    config::Target t;
    t.backend = config::Backend::Ftp;
    // The surrounding spaces are trimmed in the warning's host name.
    t.host = " nas.local ";
    EXPECT_EQ(plain_ftp_warning(t),
              "  warning: FTP to nas.local sends the password and the files unencrypted — set ftp_tls = "
              "\"explicit\" (or \"implicit\") if the server offers TLS");
    // Any TLS mode other than Off silences the warning.
    t.ftp_tls = config::FtpTls::Explicit;
    EXPECT_EQ(plain_ftp_warning(t), std::nullopt);
    t.ftp_tls = config::FtpTls::Off;
    t.host = "127.0.0.1";
    EXPECT_EQ(plain_ftp_warning(t), std::nullopt);
    // ssh and rclone targets have their own ways of protecting their logins.
    for (const auto backend : {config::Backend::Ssh, config::Backend::Rclone}) {
        // The host is reset each round, so only the backend can explain the missing warning.
        t.backend = backend;
        t.host = "nas.local";
        EXPECT_EQ(plain_ftp_warning(t), std::nullopt);
    }
}

TEST(VerifyChecks, TrustedCertificateLine) {
    // An empty error value means the file was read.
    EXPECT_EQ(check_line(trusted_certificate_check("/etc/nas.pem", {})), "  ✓ trusted TLS certificate: /etc/nas.pem");
    // The failure's message follows the path after a colon.
    EXPECT_EQ(check_line(trusted_certificate_check("/etc/nas.pem", fail("No such file or directory"))),
              "  ✗ trusted TLS certificate cannot be read: /etc/nas.pem: No such file or directory");
}
