// FTP over TLS against a real vsftpd that refuses the account's logins and
// transfers without TLS: backup, list and restore with explicit and implicit
// TLS, and the runs that the server or the certificate check refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_fixtures.hpp"
#include "support/ftpd.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::test;

namespace {

using Lines = std::vector<std::string>;

// Both fixtures share this sandbox, server and destination; it derives from no gtest class, so
// each fixture adds its own gtest base beside it. prepare must run before write_config, since the
// configuration embeds dest.
class FtpTlsBase {
protected:
    // server is built from sb, and members are initialised in declaration order, so sb is declared
    // before server to exist first.
    explicit FtpTlsBase(FtpServerTls tls) : server(sb, tls) {}

    void prepare() {
        sb.write("rclone.conf", "");
        write_sample_sources(sb);
        dest = server.make_dest();
    }

    // A configuration with one ftp target for the server's account; tls
    // holds the target's TLS keys.
    void write_config(const std::string& tls) const {
        // The tls text is appended last, so its lines become keys of the same [[target]] table; an
        // empty string leaves a target with no TLS keys at all, the clear-text case.
        sb.write("cfg/quorvel.toml",
                 "notify = false\n[[target]]\nname = \"site\"\nbackend = \"ftp\"\nhost = \"127.0.0.1\"\nport = " +
                     server.port_text() + "\nuser = \"" + FtpServer::user() + "\"\npassword = " +
                     toml_string(FtpServer::password()) + "\ndest = " + toml_string(dest) + "\nsources = [" +
                     toml_string(sb.path("src/docs")) + ", " + toml_string(sb.path("src/notes.txt")) + "]\n" + tls);
    }

    // args is taken by value so "-c" can be put in front without changing the caller's list; env
    // adds variables to that one run only.
    [[nodiscard]] RunResult quorvel(Lines args, const platform::EnvAdditions& env = {}) const {
        args.insert(args.begin(), {"-c", "cfg/quorvel.toml"});
        return sb.run(args, env);
    }

    // The folder under the FTP account's home where target "site" keeps its snapshots; the refused
    // cases require it never to appear.
    [[nodiscard]] std::string on_server() const { return FtpServer::home() + "/" + dest + "/site"; }

    Sandbox sb;
    FtpServer server;
    std::string dest;
};

class FtpTls : public FtpTlsBase, public ::testing::TestWithParam<FtpServerTls> {
protected:
    FtpTls() : FtpTlsBase(GetParam()) {}
    // The server requirement is checked before prepare makes a destination on it.
    void SetUp() override {
        QUORVEL_REQUIRE_FTPD(server);
        prepare();
    }
    // Maps the parameter to the text of the ftp_tls key, e.g. Implicit gives ftp_tls = "implicit".
    [[nodiscard]] static std::string mode() { return GetParam() == FtpServerTls::Explicit ? "explicit" : "implicit"; }
};

class FtpTlsRefused : public FtpTlsBase, public ::testing::Test {
protected:
    FtpTlsRefused() : FtpTlsBase(FtpServerTls::Explicit) {}
    void SetUp() override {
        QUORVEL_REQUIRE_FTPD(server);
        prepare();
    }
};

}  // namespace

TEST_P(FtpTls, BacksUpListsAndRestoresOverTls) {
    // ftp_tls_ca names the server's own certificate, which is what lets its self-signed
    // certificate pass; the refused cases show a run without it failing.
    write_config("ftp_tls = \"" + mode() + "\"\nftp_tls_ca = " + toml_string(server.certificate()) + "\n");

    const RunResult verify = quorvel({"verify"});
    ASSERT_EQ(verify.code, 0) << verify.out << verify.err << server.log();
    // With TLS on, the header names the scheme ftps, the account, host and destination.
    const std::string header = "== site (ftps " + FtpServer::user() + "@127.0.0.1:" + dest + ") ==\n";
    EXPECT_NE(verify.out.find(header), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("  ✓ trusted TLS certificate: " + server.certificate() + "\n"), std::string::npos)
        << verify.out;
    EXPECT_EQ(verify.err.find("warning"), std::string::npos) << verify.err;

    const RunResult run = quorvel({"run"});
    ASSERT_EQ(run.code, 0) << run.out << run.err << server.log();
    // An empty name means the output reports no completed snapshot.
    const std::string snap = completed_snapshot(run.out);
    ASSERT_FALSE(snap.empty()) << run.out;
    EXPECT_NE(run.out.find(header), std::string::npos) << run.out;
    // Folders end in "/"; each source lands under the snapshot by its base name, the docs folder
    // with its subtree and notes.txt beside it.
    EXPECT_EQ(tree(on_server()), (Lines{snap + "/", snap + "/docs/", snap + "/docs/a.txt", snap + "/docs/sub/",
                                        snap + "/docs/sub/b.txt", snap + "/notes.txt"}));

    const RunResult list = quorvel({"list", "-t", "site"});
    ASSERT_EQ(list.code, 0) << list.out << list.err;
    EXPECT_NE(list.out.find(snap + "\n"), std::string::npos) << list.out;

    // No snapshot is named, so the restore takes its default; only one snapshot exists, the one
    // just made.
    const RunResult restore = quorvel({"restore", "-t", "site", "--to", sb.path("out")});
    ASSERT_EQ(restore.code, 0) << restore.out << restore.err << server.log();
    EXPECT_EQ(tree(sb.path("out")), (Lines{"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt", "notes.txt"}));
    EXPECT_EQ(sb.read("out/docs/sub/b.txt"), sb.read("src/docs/sub/b.txt"));
    EXPECT_EQ(sb.read("out/notes.txt"), sb.read("src/notes.txt"));
}

// The generator turns each parameter into a readable suffix, Explicit or Implicit, for the test's
// name.
INSTANTIATE_TEST_SUITE_P(Modes, FtpTls, ::testing::Values(FtpServerTls::Explicit, FtpServerTls::Implicit),
                         [](const auto& info) {
                             return std::string(info.param == FtpServerTls::Explicit ? "Explicit" : "Implicit");
                         });

// Each run fails before anything is written, with the reason it was refused.
TEST_F(FtpTlsRefused, RunsWithoutTlsOrWithAnUntrustedCertificateFail) {
    struct Case {
        std::string what;
        std::string tls_keys;
        platform::EnvAdditions env;
        std::string reason;
    };
    const std::string trusted = "ftp_tls_ca = " + toml_string(server.certificate()) + "\n";
    // Each case pairs TLS keys and environment with the reason the error must quote; the last one
    // trusts the certificate, so only the mismatch of TLS modes can fail it.
    const std::vector<Case> cases = {
        {"no ftp_tls: the server refuses the clear-text login", "", {}, "Non-anonymous sessions must use encryption"},
        {"the self-signed certificate is not trusted by default",
         "ftp_tls = \"explicit\"\n",
         {},
         "x509: certificate signed by unknown authority"},
        {"rclone's own switch in the environment does not turn the check off",
         "ftp_tls = \"explicit\"\n",
         {{"RCLONE_FTP_NO_CHECK_CERTIFICATE", "true"}},
         "x509: certificate signed by unknown authority"},
        {"implicit TLS against a server that expects AUTH TLS",
         "ftp_tls = \"implicit\"\n" + trusted,
         {},
         "first record does not look like a TLS handshake"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the whole file, so no key from an earlier case carries over.
        write_config(c.tls_keys);
        const RunResult run = quorvel({"run"}, c.env);
        EXPECT_EQ(run.code, 1) << run.out << run.err;
        // Every refusal shows up when the destination is first listed, which is why nothing has
        // been uploaded yet.
        EXPECT_NE(run.err.find("  cannot list the destination (rclone exit 1): "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(completed_snapshot(run.out), "") << run.out;
        // The target's folder must not exist, so the refused run created nothing on the server.
        EXPECT_FALSE(fs::exists(on_server())) << c.what;
    }
}
