// `verify` against the real sshd on loopback (logging in as its non-root test
// account, so folder modes mean what they say) and the real rclone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "support/ftpd.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

class Verify : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sb.write("src/docs/a.txt", "alpha\n");
        server.make_dest(sb.path("remote"));
    }

    [[nodiscard]] std::string ssh_target(const std::string& name, const std::string& dest, const std::string& key,
                                         const std::string& source) const {
        return "[[target]]\nname = \"" + name + "\"\nhost = \"127.0.0.1\"\nuser = \"" + SshServer::user() +
               "\"\nport = " + server.port_text() + "\nkey = \"" + key + "\"\ndest = \"" + dest + "\"\nsources = [\"" +
               source + "\"]\n\n";
    }
    [[nodiscard]] std::string good(const std::string& name, const std::string& dest) const {
        return ssh_target(name, dest, server.key_path(), sb.path("src/docs"));
    }
    [[nodiscard]] std::string rclone_target(const std::string& name) const {
        return "[[target]]\nname = \"" + name + "\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"" +
               sb.path("backups") + "\"\nsources = [\"" + sb.path("src/docs") + "\"]\n\n";
    }
    [[nodiscard]] std::string header(const std::string& name) const {
        return "== " + name + " (" + SshServer::user() + "@127.0.0.1) ==";
    }
};

TEST_F(Verify, WorkingTargetsPass) {
    // The key is given with "~/" and shown expanded.
    server.copy_key_to(sb.home() + "/.ssh/backup_key");
    sb.write("quorvel.toml",
             ssh_target("nas", sb.path("remote"), "~/.ssh/backup_key", sb.path("src/docs")) + rclone_target("cloud"));

    const RunResult r = sb.run({"verify"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, header("nas") + "\n  ✓ SSH key: " + sb.home() + "/.ssh/backup_key\n  ✓ source " +
                         sb.path("src/docs") + "\n  ✓ SSH connection\n  ✓ dest writable: " + sb.path("remote") +
                         "\n\n== cloud (rclone " + sb.path("backups") + "/cloud) ==\n  ✓ source " +
                         sb.path("src/docs") + "\n  ✓ rclone backend → " + sb.path("backups") +
                         "/cloud\n\nAll checks passed ✓\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Verify, EachFailureGivesItsLineAndEveryTargetIsChecked) {
    // A key the server does not know.
    const std::string stranger = sb.path("stranger_key");
    auto keygen =
        platform::run({"ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", stranger}, {}}, platform::collected());
    ASSERT_TRUE(keygen && keygen->status.success());
    // Folders owned by root: the test account can read but not write them.
    fs::create_directories(sb.path("locked"));
    // rclone that cannot run (a forced failure: the real one is installed).
    sb.add_tool("rclone", "#!/bin/sh\nexit 127\n");

    const std::string fresh = sb.path("remote") + "/new/";
    sb.write("quorvel.toml", ssh_target("stranger", sb.path("remote"), stranger, sb.path("src/docs")) +
                                 ssh_target("nokey", sb.path("remote"), sb.path("missing_key"), sb.path("src/docs")) +
                                 ssh_target("nosource", sb.path("remote"), server.key_path(), sb.path("src/gone")) +
                                 good("readonly", sb.path("locked")) + good("fresh", fresh) +
                                 good("noaccess", sb.path("locked/inner")) + rclone_target("cloud"));

    const RunResult r = sb.run({"verify"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: some checks failed\n");

    const std::string key_ok = "  ✓ SSH key: " + server.key_path();
    const std::string source_ok = "  ✓ source " + sb.path("src/docs");
    const std::string login_ok = "  ✓ SSH connection";
    const std::string denied = "  ✗ SSH connection: " + SshServer::user() +
                               "@127.0.0.1: Permission denied (publickey,password,keyboard-interactive).";
    const std::vector<std::vector<std::string>> blocks = {
        // A refused login skips the destination check.
        {header("stranger"), "  ✓ SSH key: " + stranger, source_ok, denied},
        // The first line of ssh's complaint is shown, whatever it is.
        {header("nokey"), "  ✗ SSH key missing: " + sb.path("missing_key"), source_ok,
         "  ✗ SSH connection: Warning: Identity file " + sb.path("missing_key") +
             " not accessible: No such file or directory."},
        {header("nosource"), key_ok, "  ✗ source " + sb.path("src/gone") + " not found", login_ok,
         "  ✓ dest writable: " + sb.path("remote")},
        {header("readonly"), key_ok, source_ok, login_ok, "  ✗ dest not writable: " + sb.path("locked")},
        {header("fresh"), key_ok, source_ok, login_ok, "  ✓ dest will be created: " + fresh},
        {header("noaccess"), key_ok, source_ok, login_ok,
         "  ✗ dest not accessible: " + SshServer::user() + " cannot create " + sb.path("locked/inner") + " (" +
             sb.path("locked") + " is missing or not writable for " + SshServer::user() +
             ") — create it on the server and give " + SshServer::user() + " write access to it"},
        {"== cloud (rclone " + sb.path("backups") + "/cloud) ==", source_ok,
         "  ✗ rclone not installed (winget install Rclone.Rclone, or rclone.org)"},
    };
    std::string expected;
    for (const auto& block : blocks) {
        for (const auto& line : block) expected += line + "\n";
        expected += "\n";
    }
    EXPECT_EQ(r.out, expected);

    // verify changes nothing: the new destination was not created.
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(Verify, RcloneDestinationThatCannotWorkFails) {
    // A regular file where a folder of the destination path should be: rclone
    // could never create the snapshots below it.
    sb.write("afile", "not a folder\n");
    sb.write("rclone.conf", "");
    sb.write("quorvel.toml", "[[target]]\nname = \"cloud\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"" +
                                 sb.path("afile/backups") + "\"\nsources = [\"" + sb.path("src/docs") + "\"]\n");
    const RunResult r = sb.run({"verify"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string remote = sb.path("afile/backups") + "/cloud";
    EXPECT_EQ(r.out, "== cloud (rclone " + remote + ") ==\n  ✓ source " + sb.path("src/docs") +
                         "\n  ✓ rclone backend → " + remote + "\n  ✗ dest not writable: " + remote + " (" +
                         sb.path("afile") + " is not a folder)\n\n");
    // The run that verify warns of fails indeed.
    EXPECT_EQ(sb.run({"run"}).code, 1);
}

TEST_F(Verify, FtpDestinationThatRefusesTheLoginFails) {
    FtpServer ftp(sb);
    QUORVEL_REQUIRE_FTPD(ftp);
    sb.write("rclone.conf", "");
    const std::string dest = ftp.make_dest();
    sb.write("quorvel.toml",
             "[[target]]\nname = \"site\"\nbackend = \"ftp\"\nhost = \"127.0.0.1\"\nport = " + ftp.port_text() +
                 "\nuser = \"" + FtpServer::user() + "\"\npassword = \"wrong password\"\ndest = \"" + dest +
                 "\"\nsources = [\"" + sb.path("src/docs") + "\"]\n");
    // No rclone configuration file at all, as on a machine where rclone was never set up:
    // rclone's notice about it comes first on its stderr, the login's refusal after it.
    const RunResult r = sb.run({"verify"}, {{"RCLONE_CONFIG", sb.path("none/rclone.conf")}});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("\n  ✗ dest not accessible (Failed to create file system for "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("530 Login incorrect"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NOTICE"), std::string::npos) << r.out;
}

TEST_F(Verify, MissingCompanionSshClientFailsSshTargets) {
    // The program alone in a folder, without quorvel-ssh beside it.
    fs::create_directories(sb.path("lonely"));
    fs::copy_file(quorvel_bin(), sb.path("lonely/quorvel"));
    sb.write("quorvel.toml", good("nas", sb.path("remote")));
    const auto lonely = [&](const std::string& command) {
        return run_collected({sb.path("lonely/quorvel"), {"-c", sb.path("quorvel.toml"), command}, sb.env()});
    };

    const RunResult r = lonely("verify");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, header("nas") + "\n  ✓ SSH key: " + server.key_path() + "\n  ✓ source " + sb.path("src/docs") +
                         "\n  ✗ quorvel-ssh not found (it belongs beside quorvel in " + sb.path("lonely") +
                         ") — rsync needs it for every backup of this target; reinstall Quorvel\n  ✓ SSH "
                         "connection\n  ✓ dest writable: " +
                         sb.path("remote") + "\n\n");

    // The run fails for that reason, as verify said.
    const RunResult run = lonely("run");
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("quorvel-ssh"), std::string::npos) << run.err;
}

// --json: the same checks as one document on stdout and nothing else there;
// the exit status and the final error line as without it.
TEST_F(Verify, JsonGivesTheChecksOfEachTarget) {
    // "dead" asks a port where no server listens.
    std::string dead = good("dead", sb.path("remote"));
    dead.replace(dead.find("port = " + server.port_text()), 7 + server.port_text().size(), "port = 1");
    sb.write("quorvel.toml", good("nas", sb.path("remote")) + dead);

    const RunResult passed = sb.run({"verify", "--json", "-t", "nas"});
    ASSERT_EQ(passed.code, 0) << passed.out << passed.err;
    EXPECT_EQ(passed.err, "");
    const auto one = nlohmann::json::parse(passed.out);
    EXPECT_EQ(one, nlohmann::json::parse(R"({"targets": [{"target": "nas", "destination": ")" + SshServer::user() +
                                         R"(@127.0.0.1", "checks": [
        {"check": "key", "ok": true, "detail": "SSH key: )" +
                                         server.key_path() + R"("},
        {"check": "source", "ok": true, "detail": "source )" +
                                         sb.path("src/docs") + R"("},
        {"check": "login", "ok": true, "detail": "SSH connection"},
        {"check": "destination", "ok": true, "detail": "dest writable: )" +
                                         sb.path("remote") + R"("}],
        "ok": true}], "ok": true})"))
        << passed.out;

    const RunResult failed = sb.run({"verify", "--json"});
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err, "error: some checks failed\n");
    const auto both = nlohmann::json::parse(failed.out);
    EXPECT_EQ(both["ok"], false);
    ASSERT_EQ(both["targets"].size(), 2u) << failed.out;
    EXPECT_EQ(both["targets"][0], one["targets"][0]);
    const auto& d = both["targets"][1];
    EXPECT_EQ(d["target"], "dead");
    EXPECT_EQ(d["ok"], false);
    // Without a login the destination is not asked.
    ASSERT_EQ(d["checks"].size(), 3u) << d;
    EXPECT_EQ(d["checks"][2]["check"], "login");
    EXPECT_EQ(d["checks"][2]["ok"], false);
    // Where and why first, as ssh's own line would not say which target's server is off.
    EXPECT_EQ(d["checks"][2]["detail"],
              "SSH connection: cannot reach " + SshServer::user() + "@127.0.0.1:1 (connection refused) — is it on?")
        << d;
}

TEST_F(Verify, ConfigurationErrorsEndItBeforeAnythingIsPrinted) {
    sb.write("quorvel.toml", good("nas", sb.path("remote")));
    const RunResult r = sb.run({"verify", "-t", "other"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
}

}  // namespace
}  // namespace quorvel::test
