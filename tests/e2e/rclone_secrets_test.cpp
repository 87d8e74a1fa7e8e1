// Secrets of rclone and ftp targets reach rclone only in obscured form and
// only through its environment: never in an argument vector, in the
// program's output or in the history file.
#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "support/ftpd.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr const char* k_passphrase = "Crypt Phrase 7f3e";
constexpr const char* k_salt = "Salt Phrase 91ac";

// One block per call: "argv:", the arguments one per line, "env:", the
// RCLONE_ variables, "--".
void install_recording_rclone(const Sandbox& sb) {
    const std::string log = sb.path("rclone-calls.log");
    sb.add_tool("rclone", joined_lines({
                              "#!/bin/sh",
                              "{ echo argv:; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo env:;",
                              "  env | grep '^RCLONE_'; echo --; } >> '" + log + "'",
                              "exec /usr/bin/rclone \"$@\"",
                          }));
}

// Values of one RCLONE_ variable across all recorded calls.
std::vector<std::string> recorded_values(const std::string& log, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& line : text::split_lines(log))
        if (line.starts_with(name + "=")) values.push_back(line.substr(name.size() + 1));
    return values;
}

std::string reveal(const Sandbox& sb, const std::string& obscured) {
    const auto r = run_rclone_cli(sb, {"reveal", "--", obscured});
    return text::first_line(r.out);
}

// No secret in rclone's arguments or environment as recorded, in the
// history or in the output of the runs; every obscure call takes its secret
// on stdin; and rclone got the obscured forms of the right secrets.
void expect_only_obscured_in_the_environment(const Sandbox& sb, const std::vector<RunResult>& results,
                                             const std::string& password, const std::string& passphrase,
                                             const std::string& salt_phrase) {
    const std::string log = sb.read("rclone-calls.log");
    const std::string history = sb.read("history.jsonl");
    EXPECT_NE(history.find("\"ok\":true"), std::string::npos) << history;
    for (const std::string& secret : {password, passphrase, salt_phrase}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos) << "in rclone's arguments or environment";
        EXPECT_EQ(history.find(secret), std::string::npos);
        for (const auto& r : results) {
            EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
        }
    }
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_GT(count("argv:\nobscure\n"), 0u);
    EXPECT_EQ(count("argv:\nobscure\n"), count("argv:\nobscure\n-\nenv:\n"));

    const auto pass = recorded_values(log, "RCLONE_FTP_PASS");
    const auto crypt = recorded_values(log, "RCLONE_CONFIG_QCRYPT_PASSWORD");
    const auto salt = recorded_values(log, "RCLONE_CONFIG_QCRYPT_PASSWORD2");
    ASSERT_FALSE(pass.empty());
    ASSERT_FALSE(crypt.empty());
    ASSERT_FALSE(salt.empty());
    EXPECT_EQ(reveal(sb, pass.front()), password);
    EXPECT_EQ(reveal(sb, crypt.back()), passphrase);
    EXPECT_EQ(reveal(sb, salt.front()), salt_phrase);
}

// An FTP server, the sample sources and the recording rclone.
class RcloneSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVEL_REQUIRE_FTPD(server);
        sb.write("rclone.conf", "");
        write_sample_sources(sb);
        install_recording_rclone(sb);
        dest = server.make_dest();
    }

    Sandbox sb;
    FtpServer server{sb};
    std::string dest;
};

}  // namespace

TEST_F(RcloneSecrets, OnlyObscuredValuesThroughTheEnvironment) {
    sb.write("quorvel.toml", joined_lines({
                                 "notify = false",
                                 "[[target]]",
                                 "name = \"ftpsite\"",
                                 "backend = \"ftp\"",
                                 "host = \"127.0.0.1\"",
                                 "port = " + server.port_text(),
                                 "user = \"" + FtpServer::user() + "\"",
                                 "password = \"" + FtpServer::password() + "\"",
                                 "dest = \"" + dest + "\"",
                                 "sources = [\"" + sb.path("src/docs") + "\"]",
                                 "crypt_password = \"" + std::string(k_passphrase) + "\"",
                                 "crypt_salt = \"" + std::string(k_salt) + "\"",
                             }));

    std::vector<RunResult> results;
    results.push_back(sb.run({"run"}));
    ASSERT_EQ(results.back().code, 0) << results.back().out << results.back().err;
    const std::string snap = completed_snapshot(results.back().out);
    results.push_back(sb.run({"list", "--target", "ftpsite"}));
    EXPECT_NE(results.back().out.find(snap), std::string::npos) << results.back().out << results.back().err;
    results.push_back(sb.run({"check", "--target", "ftpsite"}));
    EXPECT_EQ(results.back().code, 0) << results.back().out << results.back().err;
    results.push_back(sb.run({"restore", "--target", "ftpsite", "--to", sb.path("restored")}));
    EXPECT_EQ(results.back().code, 0) << results.back().out << results.back().err;
    results.push_back(sb.run({"restore", "--target", "ftpsite", "--to", sb.path("restored"), "--dry-run"}));
    EXPECT_EQ(results.back().code, 0) << results.back().out << results.back().err;
    // Ad-hoc, with the secrets from the environment (the salt has no variable;
    // without it the key differs, and the destination refuses the run).
    results.push_back(sb.run(
        {"run", "--backend", "ftp", "--host", "127.0.0.1", "--port", server.port_text(), "--user", FtpServer::user(),
         "--dest", dest, "--name", "ftpsite", "--source", sb.path("src/docs"), "--crypt-salt", k_salt},
        {{"QUORVEL_PASSWORD", FtpServer::password()}, {"QUORVEL_CRYPT_PASSWORD", k_passphrase}}));
    EXPECT_EQ(results.back().code, 0) << results.back().out << results.back().err;

    expect_only_obscured_in_the_environment(sb, results, FtpServer::password(), k_passphrase, k_salt);
}

// The same with every secret read from a file or printed by a command, over
// FTP and over a local folder: the backups work, list and check read them
// back, and the secrets travel as the ones written in the file do.
TEST_F(RcloneSecrets, FromFilesAndCommandsOnlyObscuredThroughTheEnvironment) {
    sb.write("home/.secrets/ftp.pw", FtpServer::password() + "\n", 0600);
    sb.write("home/.secrets/salt", std::string(k_salt) + "\r\n", 0600);
    sb.add_tool("crypt-store", "#!/bin/sh\nprintf '%s\\n' '" + std::string(k_passphrase) + "'\n");
    const auto target_lines = [&](const std::string& name) {
        return std::vector<std::string>{"[[target]]", "name = \"" + name + "\"",
                                        "sources = [\"" + sb.path("src/docs") + "\"]"};
    };
    std::vector<std::string> lines = {"notify = false"};
    for (const auto& l : target_lines("ftpsite")) lines.push_back(l);
    for (const std::string& l : std::vector<std::string>{
             "backend = \"ftp\"", "host = \"127.0.0.1\"", "port = " + server.port_text(),
             "user = \"" + FtpServer::user() + "\"", "password_file = \"~/.secrets/ftp.pw\"", "dest = \"" + dest + "\"",
             "crypt_password_command = [\"crypt-store\", \"show\"]", "crypt_salt_file = \"~/.secrets/salt\""})
        lines.push_back(l);
    for (const auto& l : target_lines("local")) lines.push_back(l);
    for (const std::string& l :
         std::vector<std::string>{"backend = \"rclone\"", "host = \"\"", "dest = \"" + sb.path("backups") + "\"",
                                  "crypt_password_file = \"" + sb.path("passphrase.txt") + "\"",
                                  "crypt_salt_command = [\"sh\", \"-c\", \"cat ~/.secrets/salt\"]"})
        lines.push_back(l);
    sb.write("passphrase.txt", std::string(k_passphrase), 0600);
    sb.write("quorvel.toml", joined_lines(lines));

    std::vector<RunResult> results;
    results.push_back(sb.run({"run"}));
    ASSERT_EQ(results.back().code, 0) << results.back().out << results.back().err;
    // No warning: the secret files are their owner's alone.
    EXPECT_EQ(results.back().err.find("warning:"), std::string::npos) << results.back().err;
    for (const std::string name : {"ftpsite", "local"}) {
        SCOPED_TRACE(name);
        results.push_back(sb.run({"list", "--target", name}));
        EXPECT_EQ(results.back().code, 0) << results.back().out << results.back().err;
        EXPECT_NE(results.back().out.find("1 snapshot(s)"), std::string::npos) << results.back().out;
    }
    results.push_back(sb.run({"check"}));
    EXPECT_EQ(results.back().code, 0) << results.back().out << results.back().err;
    // Encrypted at rest: the local destination holds no readable name.
    for (const auto& path : tree(sb.path("backups"))) EXPECT_EQ(path.find("docs"), std::string::npos) << path;

    expect_only_obscured_in_the_environment(sb, results, FtpServer::password(), k_passphrase, k_salt);
}
