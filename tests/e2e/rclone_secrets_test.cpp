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

}  // namespace

TEST(RcloneSecrets, OnlyObscuredValuesThroughTheEnvironment) {
    Sandbox sb;
    FtpServer server(sb);
    QUORVEL_REQUIRE_FTPD(server);
    sb.write("rclone.conf", "");
    write_sample_sources(sb);
    install_recording_rclone(sb);
    const std::string dest = server.make_dest();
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

    const std::string log = sb.read("rclone-calls.log");
    const std::string history = sb.read("history.jsonl");
    EXPECT_NE(history.find("\"ok\":true"), std::string::npos) << history;
    for (const std::string secret : {FtpServer::password(), std::string(k_passphrase), std::string(k_salt)}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos) << "in rclone's arguments or environment";
        EXPECT_EQ(history.find(secret), std::string::npos);
        for (const auto& r : results) {
            EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
        }
    }
    // Every obscure call takes the secret on stdin.
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_GT(count("argv:\nobscure\n"), 0u);
    EXPECT_EQ(count("argv:\nobscure\n"), count("argv:\nobscure\n-\nenv:\n"));

    // What rclone got is the obscured form of the right secrets.
    const auto pass = recorded_values(log, "RCLONE_FTP_PASS");
    const auto crypt = recorded_values(log, "RCLONE_CONFIG_QCRYPT_PASSWORD");
    const auto salt = recorded_values(log, "RCLONE_CONFIG_QCRYPT_PASSWORD2");
    ASSERT_FALSE(pass.empty());
    ASSERT_FALSE(crypt.empty());
    ASSERT_FALSE(salt.empty());
    EXPECT_EQ(reveal(sb, pass.front()), FtpServer::password());
    EXPECT_EQ(reveal(sb, crypt.back()), k_passphrase);
    EXPECT_EQ(reveal(sb, salt.front()), k_salt);
}
