// Names and paths that pass validation but would do harm in the wrong hands:
// single and double quotes, $(…), backticks, spaces, non-ASCII letters, "*",
// ";", "&&", and components that begin with "-", in the target name, the
// destination, the source paths, the files inside them and the exclude
// patterns. For every backend (ssh against the real sshd, rclone to a local
// folder, ftp against the real vsftpd, and rclone encrypted over a local
// folder): two runs put the right files in the right place (the run's own
// prune deletes the first snapshot), `list`, `check` and `prune` work on
// them, and nothing is executed anywhere: no file of the marker's name
// appears in the sandbox, the ssh account's home (the remote shell's
// folder), the FTP root, or the test's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "rclone/addressing.hpp"
#include "snapshots/naming.hpp"
#include "support/fault_fixtures.hpp"
#include "support/ftpd.hpp"
#include "support/rclone_tools.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

enum class Kind { Ssh, Rclone, Ftp, Crypt };

// What a shell would run if it ever saw the text unquoted: it makes a file
// named after this process, so that nothing else can have made it.
const std::string k_marker = "pwned-" + std::to_string(::getpid());
const std::string k_run = "$(touch " + k_marker + ") `touch " + k_marker + "`";

const std::string k_name = "-n it's \"q\" " + k_run + " ; && * é✓";
const std::string k_dest_part = "dest " + k_run + " 'q' \"dq\" ; && * ü/-rf dir";
const std::string k_source = "src " + k_run + " 'q' \"dq\"; && * ö/-docs";
const std::string k_file_source = "notes " + k_run + " 'n'.txt";
const std::vector<std::string> k_excludes = {"skip $(touch " + k_marker + ")*", "*.tmp"};

// Source files (relative to k_source) and whether a backup keeps them.
const std::vector<std::pair<std::string, bool>> k_files = {
    {"file " + k_run + ".txt", true},
    {"-rf", true},
    {"'quoted' \"dq\"", true},
    {"*", true},
    {"a;b&&c.txt", true},
    {"sub " + k_run + "/ünï ✓.txt", true},
    {"skip $(touch " + k_marker + ") old.bak", false},
    {"x.tmp", false},
};

constexpr const char* k_crypt_password = "crypt 'pass' $(touch x) ✓";

class HostileNames : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        for (const auto& [rel, kept] : k_files) sb.write(k_source + "/" + rel, "contents of " + rel + "\n");
        sb.write(k_file_source, "notes\n");
        switch (GetParam()) {
            case Kind::Ssh:
                ssh_server = std::make_unique<SshServer>();
                QUORVEL_REQUIRE_SSHD(*ssh_server);
                ssh_server->install_client(sb);
                dest = sb.path(k_dest_part);
                ssh_server->make_dest(dest);
                break;
            case Kind::Ftp:
                ftp_server = std::make_unique<FtpServer>(sb);
                QUORVEL_REQUIRE_FTPD(*ftp_server);
                dest = "/" + ftp_server->make_dest() + "/" + k_dest_part;
                break;
            case Kind::Rclone:
            case Kind::Crypt:
                dest = sb.path(k_dest_part);
                break;
        }
        sb.write("cfg/quorvel.toml", config_text());
    }

    [[nodiscard]] Kind kind() const { return GetParam(); }

    [[nodiscard]] config::Target target() const {
        config::Target t;
        t.name = k_name;
        t.dest = dest;
        t.sources = {sb.path(k_source), sb.path(k_file_source)};
        t.exclude = k_excludes;
        switch (kind()) {
            case Kind::Ssh:
                t.backend = config::Backend::Ssh;
                t.host = "127.0.0.1";
                t.user = SshServer::user();
                t.port = ssh_server->port();
                t.key = ssh_server->key_path();
                break;
            case Kind::Ftp:
                t.backend = config::Backend::Ftp;
                t.host = "127.0.0.1";
                t.user = FtpServer::user();
                t.password = FtpServer::password();
                t.port = ftp_server->port();
                break;
            case Kind::Rclone:
                t.backend = config::Backend::Rclone;
                break;
            case Kind::Crypt:
                t.backend = config::Backend::Rclone;
                t.crypt_password = k_crypt_password;
                break;
        }
        return t;
    }

    [[nodiscard]] std::string config_text() const {
        const config::Target t = target();
        std::string toml = "notify = false\n\n[[target]]\nname = " + toml_string(t.name) + "\nbackend = \"" +
                           std::string(kind() == Kind::Ssh   ? "ssh"
                                       : kind() == Kind::Ftp ? "ftp"
                                                             : "rclone") +
                           "\"\nhost = " + toml_string(t.host) + "\nport = " + std::to_string(t.port) +
                           "\nuser = " + toml_string(t.user) + "\ndest = " + toml_string(t.dest) + "\n";
        if (t.key) toml += "key = " + toml_string(*t.key) + "\n";
        if (!t.password.empty()) toml += "password = " + toml_string(t.password) + "\n";
        if (!t.crypt_password.empty()) toml += "crypt_password = " + toml_string(t.crypt_password) + "\n";
        toml += "sources = [" + toml_string(t.sources[0]) + ", " + toml_string(t.sources[1]) + "]\nexclude = [";
        for (std::size_t i = 0; i < t.exclude.size(); ++i) toml += (i ? ", " : "") + toml_string(t.exclude[i]);
        return toml + "]\n\n[target.retention]\nkeep_last = 1\n";
    }

    [[nodiscard]] RunResult quorvel(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return sb.run(all);
    }

    // The target's folder on this machine (where the server keeps it).
    [[nodiscard]] std::string on_disk() const {
        if (kind() == Kind::Ftp) return FtpServer::home() + dest + "/" + k_name;
        return dest + "/" + k_name;
    }

    // A snapshot's files, read back the way the backend stored them.
    [[nodiscard]] FileTree snapshot_files(const std::string& snapshot) const {
        if (kind() != Kind::Crypt) return read_tree(on_disk() + "/" + snapshot);
        platform::EnvAdditions env;
        {
            ProcessEnvScope scope(sb);
            env = rclone::rclone_env(target());
        }
        const std::string out = sb.path("decrypted");
        const RunResult r = run_rclone_cli(sb, {"copy", "qcrypt:" + k_name + "/" + snapshot, out}, env);
        EXPECT_EQ(r.code, 0) << r.err;
        return read_tree(out);
    }

    [[nodiscard]] static FileTree expected() {
        FileTree t;
        for (const auto& [rel, kept] : k_files) {
            if (kept) t["-docs/" + rel] = "contents of " + rel + "\n";
        }
        t[k_file_source] = "notes\n";
        return t;
    }

    // Every place where a shell run by mistake would have left the marker.
    void expect_nothing_ran() const {
        std::vector<std::string> places = {sb.root(), fs::current_path().string()};
        if (kind() == Kind::Ssh) places.push_back("/home/" + SshServer::user());
        if (kind() == Kind::Ftp) places.push_back(FtpServer::home());
        for (const auto& place : places) {
            EXPECT_TRUE(find_named(place, k_marker).empty()) << "something ran a command in " << place;
        }
    }

    Sandbox sb;
    std::unique_ptr<SshServer> ssh_server;
    std::unique_ptr<FtpServer> ftp_server;
    std::string dest;
};

std::string snapshot_of(const std::string& out) {
    const auto at = out.find("\nsnapshot ");
    return at == std::string::npos ? std::string() : out.substr(at + 10, 19);
}

TEST_P(HostileNames, LandInTheRightPlaceAndRunNothing) {
    const RunResult first = quorvel({"run"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string s1 = snapshot_of(first.out);
    ASSERT_TRUE(snapshots::is_snapshot_name(s1)) << first.out;
    // The header names the target as written.
    EXPECT_TRUE(first.out.starts_with("== " + k_name + " (")) << first.out;

    // The second run's own prune (keep_last 1) deletes the first snapshot.
    const RunResult second = quorvel({"run"});
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    const std::string s2 = snapshot_of(second.out);
    ASSERT_TRUE(snapshots::is_snapshot_name(s2)) << second.out;
    EXPECT_NE(second.out.find("  prune: deleting 1 of 2 snapshot(s), keeping 1\n    - " + s1 + "\n  prune: done\n"),
              std::string::npos)
        << second.out;

    // Exactly the one target folder in the destination, holding the newest
    // snapshot (and `latest` for ssh), with the files kept by the excludes.
    std::vector<std::string> top, inside;
    std::error_code ec;
    const std::string dest_on_disk = kind() == Kind::Ftp ? FtpServer::home() + dest : dest;
    for (const auto& e : fs::directory_iterator(dest_on_disk, ec)) top.push_back(e.path().filename().string());
    if (kind() == Kind::Crypt) {
        EXPECT_EQ(top.size(), 1u) << ::testing::PrintToString(top);  // one encrypted name
    } else {
        EXPECT_EQ(top, std::vector<std::string>{k_name});
        for (const auto& e : fs::directory_iterator(on_disk(), ec)) inside.push_back(e.path().filename().string());
        std::sort(inside.begin(), inside.end());
        std::vector<std::string> wanted = {s2};
        if (kind() == Kind::Ssh) wanted.emplace_back("latest");
        EXPECT_EQ(inside, wanted);
    }
    EXPECT_EQ(snapshot_files(s2), expected());

    const RunResult listed = quorvel({"list", "--target", k_name});
    ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
    EXPECT_EQ(listed_names(listed.out), std::vector<std::string>{s2}) << listed.out;

    const RunResult checked = quorvel({"check"});
    ASSERT_EQ(checked.code, 0) << checked.out << checked.err;
    EXPECT_TRUE(checked.out.starts_with("== " + k_name + " — verifying snapshot " + s2 + " ==\n")) << checked.out;
    EXPECT_TRUE(checked.out.ends_with("  ✓ verified — the snapshot matches the current sources\n")) << checked.out;

    const RunResult pruned = quorvel({"prune"});
    ASSERT_EQ(pruned.code, 0) << pruned.out << pruned.err;
    EXPECT_TRUE(pruned.out.ends_with("  prune: nothing to delete (1 kept)\n")) << pruned.out;

    expect_nothing_ran();
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileNames, ::testing::Values(Kind::Ssh, Kind::Rclone, Kind::Ftp, Kind::Crypt),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Kind::Ssh:
                                     return "Ssh";
                                 case Kind::Rclone:
                                     return "RcloneLocal";
                                 case Kind::Ftp:
                                     return "Ftp";
                                 case Kind::Crypt:
                                     return "CryptOverLocal";
                             }
                             return "?";
                         });

}  // namespace
}  // namespace quorvel::test
