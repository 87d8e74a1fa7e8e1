// Backups to a real FTP server (vsftpd on loopback), plain and encrypted, and
// the check of a snapshot there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rclone/addressing.hpp"
#include "rclone/rclone.hpp"
#include "support/ftpd.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::test;

namespace {

class RcloneFtp : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVEL_REQUIRE_FTPD(server);
        sb.write("rclone.conf", "");
        write_sample_sources(sb);
        dest = server.make_dest();
    }

    // `run` with the ad-hoc flags for the FTP account.
    RunResult backup(const platform::EnvAdditions& env = {{"QUORVEL_PASSWORD", FtpServer::password()}}) {
        return sb.run({"run", "--backend", "ftp", "--host", server.host(), "--port", server.port_text(), "--user",
                       FtpServer::user(), "--dest", dest + "/", "--name", "site", "--source", sb.path("src/docs"),
                       "--source", sb.path("src/notes.txt")},
                      env);
    }

    config::Target target(const std::string& crypt_password = "") const {
        config::Target t;
        t.name = "site";
        t.backend = config::Backend::Ftp;
        t.host = server.host();
        t.port = server.port();
        t.user = FtpServer::user();
        t.password = FtpServer::password();
        t.dest = dest + "/";
        t.sources = {sb.path("src/docs"), sb.path("src/notes.txt")};
        t.crypt_password = crypt_password;
        return t;
    }

    Sandbox sb;
    FtpServer server{sb};
    std::string dest;
};

// Changes a file's content but keeps its size and modification time.
void change_keeping_size_and_time(const std::string& path, const std::string& contents) {
    const auto mtime = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    fs::last_write_time(path, mtime);
}

}  // namespace

TEST_F(RcloneFtp, BacksUpToTheServerWithAnObscuredPassword) {
    const auto r = backup();
    ASSERT_EQ(r.code, 0) << r.out << r.err << server.log();
    const std::string snap = completed_snapshot(r.out);
    ASSERT_FALSE(snap.empty()) << r.out;
    const std::string root = ":ftp:" + dest + "/site";
    EXPECT_NE(r.out.find("== site (ftp " + FtpServer::user() + "@127.0.0.1:" + dest + "/) ==\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("$ rclone rcat " + root + "/" + snap + ".incomplete\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("$ rclone copy -v --links --create-empty-src-dirs -- " + sb.path("src/docs") + " " + root +
                         "/" + snap + "/docs\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("$ rclone deletefile " + root + "/" + snap + ".incomplete\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(FtpServer::password()), std::string::npos);
    // The server keeps no folder times: said once, and no error line for a
    // backup that went well.
    EXPECT_NE(r.out.find("  note: the destination keeps no folder times (rclone cannot set them there)\nsnapshot "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;

    const std::string on_server = FtpServer::home() + "/" + dest + "/site";
    EXPECT_EQ(tree(on_server),
              (std::vector<std::string>{snap + "/", snap + "/docs/", snap + "/docs/a.txt", snap + "/docs/sub/",
                                        snap + "/docs/sub/b.txt", snap + "/notes.txt"}));
    EXPECT_EQ(sb.read(on_server + "/" + snap + "/docs/sub/b.txt"), "bravo bravo\n");
    EXPECT_EQ(sb.read(on_server + "/" + snap + "/notes.txt"), "some notes\n");

    // The listing sees the complete snapshot.
    ProcessEnvScope env(sb);
    auto folders = rclone::list_snapshot_folders(target());
    ASSERT_TRUE(folders);
    EXPECT_EQ(*folders, (std::vector<std::string>{snap}));
}

TEST_F(RcloneFtp, WrongPasswordFailsTheRun) {
    const auto r = backup({{"QUORVEL_PASSWORD", "not the password"}});
    EXPECT_EQ(r.code, 1);
    // The listing before the copies fails with rclone's reason; nothing is written.
    EXPECT_TRUE(r.err.find("error: cannot list the destination (rclone exit 1): ") != std::string::npos) << r.err;
    EXPECT_TRUE(r.err.find("530 Login incorrect.") != std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("$ rclone rcat"), std::string::npos) << r.out;
    EXPECT_EQ(completed_snapshot(r.out), "");
}

// An FTP target without a password logs in with the empty password (here an
// anonymous login). rclone refuses an FTP remote whose password is not in
// obscured form, so the empty password goes to it obscured.
TEST_F(RcloneFtp, TargetWithoutPasswordLogsInWithTheEmptyPassword) {
    const std::string anon_dest = "pub/" + dest;
    const auto r = sb.run({"run", "--backend", "ftp", "--host", server.host(), "--port", server.port_text(), "--user",
                           "anonymous", "--dest", anon_dest, "--name", "site", "--source", sb.path("src/docs")});
    ASSERT_EQ(r.code, 0) << r.out << r.err << server.log();
    const std::string snap = completed_snapshot(r.out);
    EXPECT_EQ(sb.read(server.anon_root() + "/" + anon_dest + "/site/" + snap + "/docs/a.txt"), "alpha\n");
}

TEST_F(RcloneFtp, EncryptedDestinationStoresOnlyEncryptedNames) {
    const std::string passphrase = "crypt pass ✓";
    const auto r = backup({{"QUORVEL_PASSWORD", FtpServer::password()}, {"QUORVEL_CRYPT_PASSWORD", passphrase}});
    ASSERT_EQ(r.code, 0) << r.out << r.err << server.log();
    const std::string snap = completed_snapshot(r.out);
    EXPECT_NE(r.out.find("$ rclone rcat qcrypt:site/" + snap + ".incomplete\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(passphrase), std::string::npos);

    // On the server: one folder tree under dest, no clear names at all.
    const auto stored = tree(FtpServer::home() + "/" + dest);
    ASSERT_FALSE(stored.empty());
    for (const auto& entry : stored) {
        for (const char* clear : {"site", "docs", "notes", "a.txt", "b.txt", "sub", "incomplete"})
            EXPECT_EQ(entry.find(clear), std::string::npos) << entry;
        EXPECT_EQ(entry.find(snap), std::string::npos) << entry;
    }

    // A fresh rclone with the same secrets, obscured, in its environment reads the files back.
    ProcessEnvScope scope(sb);
    const auto env = rclone::rclone_env(target(passphrase));
    const auto cat = run_rclone_cli(sb, {"cat", "qcrypt:site/" + snap + "/docs/sub/b.txt"}, env);
    ASSERT_EQ(cat.code, 0) << cat.err;
    EXPECT_EQ(cat.out, "bravo bravo\n");
}

// `rclone check` compares sizes only against FTP and crypt: a changed file of
// the same size must still count as a difference.
TEST_F(RcloneFtp, CheckFindsSameSizeChangesPlainAndEncrypted) {
    for (const std::string passphrase : {"", "crypt pass"}) {
        SCOPED_TRACE(passphrase.empty() ? "plain" : "encrypted");
        // A folder of its own: plain names beside encrypted ones would read
        // as names of another passphrase.
        dest = server.make_dest();
        sb.write("src/docs/a.txt", "alpha\n");
        platform::EnvAdditions env = {{"QUORVEL_PASSWORD", FtpServer::password()}};
        if (!passphrase.empty()) env.emplace_back("QUORVEL_CRYPT_PASSWORD", passphrase);
        const auto r = backup(env);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string snap = completed_snapshot(r.out);

        ProcessEnvScope scope(sb);
        const auto t = target(passphrase);
        auto same = rclone::check_snapshot_rclone(t, snap);
        ASSERT_TRUE(same) << same.error().chain();
        EXPECT_EQ(*same, 0u);

        change_keeping_size_and_time(sb.path("src/docs/a.txt"), "ALPHA\n");
        testing::internal::CaptureStdout();
        auto changed = rclone::check_snapshot_rclone(t, snap);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(changed) << changed.error().chain();
        EXPECT_EQ(*changed, 1u);
        EXPECT_NE(printed.find("    1 difference(s) under docs\n"), std::string::npos) << printed;
        EXPECT_NE(
            printed.find("    skipped " + sb.path("src/notes.txt") + " (rclone verify supports directory sources)\n"),
            std::string::npos)
            << printed;
    }
}

// A dest with a leading "/" is read from the server's root, not from the
// login folder, and the header names where the files go. Snapshots that
// older versions put below the login folder for such a dest are found: the
// run says where they are instead of starting a second set beside them,
// unless told to start afresh.
TEST_F(RcloneFtp, AnAbsoluteDestIsReadFromTheServersRoot) {
    const std::string fresh = "/tmp/" + dest;
    const std::string moved = "/tmp/" + dest + "-old";
    struct Cleanup {
        std::vector<std::string> paths;
        ~Cleanup() {
            std::error_code ec;
            for (const auto& p : paths) fs::remove_all(p, ec);
        }
    } cleanup{{fresh, moved, FtpServer::home() + fresh, FtpServer::home() + moved}};
    const auto config = [&](const std::string& at) {
        sb.write("cfg/quorvel.toml", "notify = false\n[[target]]\nname = \"site\"\nbackend = \"ftp\"\nhost = \"" +
                                         server.host() + "\"\nport = " + server.port_text() + "\nuser = \"" +
                                         FtpServer::user() + "\"\npassword = \"" + FtpServer::password() +
                                         "\"\ndest = \"" + at + "\"\nsources = [\"" + sb.path("src/docs") + "\"]\n");
    };

    config(fresh);
    const RunResult made = sb.run({"-c", "cfg/quorvel.toml", "run"});
    ASSERT_EQ(made.code, 0) << made.out << made.err << server.log();
    EXPECT_TRUE(made.out.starts_with("== site (ftp " + FtpServer::user() + "@127.0.0.1:" + fresh + ") ==\n"))
        << made.out;
    const std::string snap = completed_snapshot(made.out);
    EXPECT_EQ(sb.read(fresh + "/site/" + snap + "/docs/a.txt"), "alpha\n");
    EXPECT_FALSE(fs::exists(FtpServer::home() + fresh));

    // What an older version made for dest = "/tmp/…-old": below the login folder.
    config(moved);
    sb.write(FtpServer::home() + moved + "/site/2020-01-01T00-00-00/docs/a.txt", "alpha\n");
    const std::string where =
        "the snapshots of 'site' are in " + moved.substr(1) + " below the FTP login folder of " + FtpServer::user() +
        ": older versions read dest = \"" + moved + "\" from the login folder, and it now means " + moved +
        " from the server's root — move the folder there, or write dest = \"" + moved.substr(1) +
        "\" to keep them where they are (to start afresh at " + moved + " on purpose: quorvel run --fresh)";
    const RunResult refused = sb.run({"-c", "cfg/quorvel.toml", "run"});
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_NE(refused.err.find("  " + where + "\n"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(moved));
    const RunResult verified = sb.run({"-c", "cfg/quorvel.toml", "verify"});
    EXPECT_EQ(verified.code, 1);
    EXPECT_NE(verified.out.find("  ✗ " + where + "\n"), std::string::npos) << verified.out;

    const RunResult afresh = sb.run({"-c", "cfg/quorvel.toml", "run", "--fresh"});
    ASSERT_EQ(afresh.code, 0) << afresh.out << afresh.err;
    EXPECT_EQ(sb.read(moved + "/site/" + completed_snapshot(afresh.out) + "/docs/a.txt"), "alpha\n");
}
