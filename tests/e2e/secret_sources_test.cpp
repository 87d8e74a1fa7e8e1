// Passwords given by a file or by a command instead of in the configuration
// file, against the real sshd through the askpass road: each way logs in,
// a failing command fails only its own target, a file others may read warns,
// each secret is read once per command, and the password is nowhere in
// ssh's arguments, the output or the history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

class SecretSources : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server.make_dest(sb.path("remote"));
        sb.write("src/docs/a.txt", "alpha\n");
    }

    // An ssh target without a key: the password is its only way in.
    [[nodiscard]] std::string target(const std::string& name, const std::string& secret_line) const {
        return "[[target]]\nname = \"" + name + "\"\nhost = \"127.0.0.1\"\nport = " + server.port_text() +
               "\nuser = \"" + SshServer::user() + "\"\ndest = \"" + sb.path("remote") + "\"\nsources = [\"" +
               sb.path("src/docs") + "\"]\n" + secret_line + "\n";
    }
};

TEST_F(SecretSources, PasswordFromFileAndFromCommandLogInAndAFailingCommandFailsOnlyItsTarget) {
    // The file with a "\r\n" ending, readable by the group: it works and warns.
    sb.write("home/secrets/nas.pw", SshServer::password() + "\r\n", 0640);
    // The command logs each call, so that reading once per target shows.
    sb.add_tool("nas-pass", "#!/bin/sh\necho call >> '" + sb.path("pass-calls") + "'\nprintf '%s\\n' '" +
                                SshServer::password() + "'\n");
    sb.add_tool("locked-store", "#!/bin/sh\necho 'gpg: decryption failed: No secret key' >&2\nexit 1\n");
    sb.write("quorvel.toml",
             "notify = false\n" + target("byfile", "password_file = \"~/secrets/nas.pw\"") +
                 target("locked", "password_command = [\"locked-store\", \"show\", \"nas\"]") +
                 target("bycommand", "password_command = [\"nas-pass\"]\n[target.retention]\nkeep_last = 3"));

    const RunResult run = run_with_prefix(sb, {"setsid", "--wait"}, {"run"});
    EXPECT_EQ(run.code, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("== byfile"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("  warning: password_file " + sb.home() +
                           "/secrets/nas.pw can be read by its group or others — chmod 600 " + sb.home() +
                           "/secrets/nas.pw\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("\n  password_command `locked-store show nas` failed (exit 1): gpg: decryption failed: "
                           "No secret key\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.err.ends_with("error: 1 target(s) failed\n")) << run.err;
    // Both other targets have their snapshot, logged in by password.
    for (const char* name : {"byfile", "bycommand"}) {
        EXPECT_TRUE(platform::path_exists(sb.path("remote/") + name + "/latest")) << name;
    }
    EXPECT_FALSE(platform::path_exists(sb.path("remote/locked")));
    EXPECT_NE(server.log().find("Accepted password for " + SshServer::user()), std::string::npos) << server.log();
    // Read once for the backup and the prune of the run.
    EXPECT_EQ(sb.read("pass-calls"), "call\n");

    // The commands that read the destination use the command's password too.
    const RunResult list = run_with_prefix(sb, {"setsid", "--wait"}, {"list", "--target", "bycommand"});
    EXPECT_EQ(list.code, 0) << list.out << list.err;
    EXPECT_NE(list.out.find("1 snapshot(s)"), std::string::npos) << list.out;
    const RunResult verify = run_with_prefix(sb, {"setsid", "--wait"}, {"verify", "--target", "bycommand"});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    const RunResult check = run_with_prefix(sb, {"setsid", "--wait"}, {"check", "--target", "byfile"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    const RunResult prune = run_with_prefix(sb, {"setsid", "--wait"}, {"prune", "--target", "bycommand"});
    EXPECT_EQ(prune.code, 0) << prune.out << prune.err;
    EXPECT_EQ(sb.read("pass-calls"), "call\ncall\ncall\ncall\n");
    // The failing store fails verify for its target only, with its message.
    const RunResult verify_all = run_with_prefix(sb, {"setsid", "--wait"}, {"verify"});
    EXPECT_EQ(verify_all.code, 1) << verify_all.out << verify_all.err;
    EXPECT_NE(verify_all.out.find("  ✗ password_command `locked-store show nas` failed (exit 1): gpg: decryption "
                                  "failed: No secret key\n"),
              std::string::npos)
        << verify_all.out;
    EXPECT_NE(verify_all.out.find("  ✓ SSH connection"), std::string::npos) << verify_all.out;
    // How each password target logs in, instead of a word about ssh-agent.
    EXPECT_NE(verify.out.find("  · password login (password_command)\n"), std::string::npos) << verify.out;
    EXPECT_NE(verify_all.out.find("  · password login (password_file)\n"), std::string::npos) << verify_all.out;
    EXPECT_EQ(verify_all.out.find("ssh-agent"), std::string::npos) << verify_all.out;

    const std::string argv_log = sb.read(ssh_argv_log(sb));
    const std::string history = sb.read("history.jsonl");
    EXPECT_NE(history.find("\"ok\":true"), std::string::npos) << history;
    EXPECT_EQ(argv_log.find(SshServer::password()), std::string::npos) << argv_log;
    EXPECT_EQ(history.find(SshServer::password()), std::string::npos) << history;
    for (const RunResult& r : {run, list, verify, check, prune, verify_all}) {
        EXPECT_EQ(r.out.find(SshServer::password()), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(SshServer::password()), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace quorvel::test
