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
// folder), the FTP root, or the test's folder. Planted entries that look like
// snapshots change neither what is listed nor what a prune deletes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "config/config.hpp"
#include "rclone/addressing.hpp"
#include "snapshots/naming.hpp"
#include "support/backends.hpp"
#include "support/fault_fixtures.hpp"
#include "support/rclone_tools.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// What a shell would run if it ever saw the text unquoted: it makes a file
// named after this process, so that nothing else can have made it.
const std::string k_marker = "pwned-" + std::to_string(::getpid());
const std::string k_run = "$(touch " + k_marker + ") `touch " + k_marker + "`";

// First target: absolute paths full of shell syntax.
const std::string k_name = "-n it's \"q\" " + k_run + " ; && * é✓";
const std::string k_dest_part = "dest " + k_run + " 'q' \"dq\" ; && * ü/-rf dir";
const std::string k_source = "src " + k_run + " 'q' \"dq\"; && * ö/-docs";
const std::string k_file_source = "notes " + k_run + " 'n'.txt";
// Second target: a destination and a source relative to the current folder
// (the remote home for ssh, the login folder for ftp) that begin with "-".
const std::string k_name2 = "-second " + k_run;
const std::string k_rel_dest = "-dest " + k_run + " 'q'";
const std::string k_rel_source = "-src " + k_run;
// vsftpd reads a LIST argument that begins with "-" as options of its own, so
// over FTP the dash comes one folder down.
const std::string k_ftp_rel_top = "rel-" + std::to_string(::getpid());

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

class HostileNames : public BackendTest {
protected:
    void SetUp() override {
        for (const auto& [rel, kept] : k_files) sb.write(k_source + "/" + rel, "contents of " + rel + "\n");
        sb.write(k_file_source, "notes\n");
        sb.write(k_rel_source + "/-a.txt", "dash\n");
        sb.write(k_rel_source + "/y.tmp", "skipped\n");
        start_backend(
            {.ssh_dest = k_dest_part, .local_dest = k_dest_part, .crypt_password = k_crypt_password, .crypt_salt = ""});
        QUORVEL_REQUIRE_BACKEND(*backend);
        switch (backend->family()) {
            case BackendFamily::Ssh:
                dest = backend->dest();
                rel_root = "/home/" + SshServer::user();
                break;
            case BackendFamily::Ftp:
                // An absolute path on the server, below the fresh folder.
                dest = backend->dest_on_disk() + "/" + k_dest_part;
                rel_root = FtpServer::home();
                break;
            case BackendFamily::Rclone:
                dest = backend->dest();
                rel_root = sb.root();
                break;
        }
        sb.write("cfg/quorvel.toml", config_text());
    }

    void TearDown() override {
        // The relative destination outside the sandbox (ssh and ftp homes).
        std::error_code ec;
        if (!rel_root.empty() && rel_root != sb.root())
            fs::remove_all(rel_root + "/" + (backend->ftp() ? k_ftp_rel_top : k_rel_dest), ec);
    }

    [[nodiscard]] std::string rel_dest() const {
        return backend->ftp() ? k_ftp_rel_top + "/" + k_rel_dest : k_rel_dest;
    }

    // The two targets' blocks; the second has the relative destination.
    [[nodiscard]] std::string config_text() const {
        std::string excludes = "exclude = [";
        for (std::size_t i = 0; i < k_excludes.size(); ++i) excludes += (i ? ", " : "") + toml_string(k_excludes[i]);
        excludes += "]\n\n[target.retention]\nkeep_last = 1\n";
        return "notify = false\n\n" +
               backend->target_block(k_name, {sb.path(k_source), sb.path(k_file_source)}, excludes, dest) + "\n" +
               backend->target_block(k_name2, {k_rel_source}, excludes, rel_dest());
    }

    // A target as the program reads it; `second` is the relative one.
    [[nodiscard]] config::Target target(bool second) const {
        auto parsed = config::parse_config(config_text());
        if (!parsed || parsed->target.size() != 2) throw std::runtime_error("the two targets do not parse");
        return parsed->target[second ? 1 : 0];
    }

    [[nodiscard]] RunResult quorvel(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return sb.run(all);
    }

    // The destination folder of a target on this machine (where the server keeps it).
    [[nodiscard]] std::string dest_on_disk(bool second) const {
        if (second) return rel_root + "/" + rel_dest();
        return dest;
    }

    // A snapshot's files, read back the way the backend stored them.
    [[nodiscard]] FileTree snapshot_files(bool second, const std::string& snapshot) const {
        const std::string name = second ? k_name2 : k_name;
        if (!backend->encrypted()) return read_tree(dest_on_disk(second) + "/" + name + "/" + snapshot);
        platform::EnvAdditions env;
        {
            ProcessEnvScope scope(sb);
            env = rclone::rclone_env(target(second));
        }
        const std::string out = sb.path(second ? "decrypted2" : "decrypted");
        // In the sandbox, where the relative destination lies.
        auto r = platform::run(
            platform::Command{
                "env", {"-C", sb.root(), "rclone", "copy", "qcrypt:" + name + "/" + snapshot, out}, sb.env(env)},
            platform::collected());
        EXPECT_TRUE(r && r->status.success()) << (r ? r->err : r.error().chain());
        return read_tree(out);
    }

    [[nodiscard]] static FileTree expected(bool second) {
        if (second) return {{k_rel_source + "/-a.txt", "dash\n"}};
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
        if (backend->ssh()) places.push_back("/home/" + SshServer::user());
        if (backend->ftp()) places.push_back(FtpServer::home());
        for (const auto& place : places) {
            EXPECT_TRUE(find_named(place, k_marker).empty()) << "something ran a command in " << place;
        }
    }

    std::string dest;
    std::string rel_root;  // what the relative destination is relative to
};

// The names in the "snapshot {name} complete" lines, in order.
std::vector<std::string> snapshots_made(const std::string& out) {
    std::vector<std::string> names;
    for (const auto& line : lines(out)) {
        if (line.starts_with("snapshot ") && line.find(" complete") == 28) names.push_back(line.substr(9, 19));
    }
    return names;
}

TEST_P(HostileNames, LandInTheRightPlaceAndRunNothing) {
    const RunResult first = quorvel({"run"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const auto s1 = snapshots_made(first.out);
    ASSERT_EQ(s1.size(), 2u) << first.out;
    // The headers name the targets as written.
    EXPECT_TRUE(first.out.starts_with("== " + k_name + " (")) << first.out;
    EXPECT_NE(first.out.find("\n== " + k_name2 + " ("), std::string::npos) << first.out;

    // The second run's own prune (keep_last 1) deletes the first snapshots.
    const RunResult second = quorvel({"run"});
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    const auto s2 = snapshots_made(second.out);
    ASSERT_EQ(s2.size(), 2u) << second.out;
    for (const auto& old : s1) {
        EXPECT_NE(
            second.out.find("  prune: deleting 1 of 2 snapshot(s), keeping 1\n    - " + old + "\n  prune: done\n"),
            std::string::npos)
            << second.out;
    }

    for (const bool rel : {false, true}) {
        SCOPED_TRACE(rel ? "relative target" : "absolute target");
        const std::string name = rel ? k_name2 : k_name;
        const std::string snapshot = s2[rel ? 1 : 0];
        // Exactly the target's folder in the destination, holding the newest
        // snapshot (and `latest` for ssh), with the files the excludes keep.
        std::vector<std::string> top, inside;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dest_on_disk(rel), ec)) top.push_back(e.path().filename().string());
        if (backend->encrypted()) {
            EXPECT_EQ(top.size(), 1u) << ::testing::PrintToString(top);  // one encrypted name
        } else {
            EXPECT_EQ(top, std::vector<std::string>{name});
            for (const auto& e : fs::directory_iterator(dest_on_disk(rel) + "/" + name, ec))
                inside.push_back(e.path().filename().string());
            std::sort(inside.begin(), inside.end());
            std::vector<std::string> wanted = {snapshot};
            if (backend->ssh()) wanted.emplace_back("latest");
            EXPECT_EQ(inside, wanted);
        }
        EXPECT_EQ(snapshot_files(rel, snapshot), expected(rel));

        const RunResult listed = quorvel({"list", "--target", name});
        ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
        EXPECT_EQ(listed_names(listed.out), std::vector<std::string>{snapshot}) << listed.out;

        const RunResult checked = quorvel({"check", "--target", name});
        ASSERT_EQ(checked.code, 0) << checked.out << checked.err;
        EXPECT_TRUE(checked.out.starts_with("== " + name + " — verifying snapshot " + snapshot + " ==\n"))
            << checked.out;
        EXPECT_TRUE(checked.out.ends_with("  ✓ verified — the snapshot matches the current sources\n")) << checked.out;
    }

    const RunResult pruned = quorvel({"prune"});
    ASSERT_EQ(pruned.code, 0) << pruned.out << pruned.err;
    EXPECT_EQ(lines(pruned.out).size(), 4u) << pruned.out;
    EXPECT_TRUE(pruned.out.ends_with("  prune: nothing to delete (1 kept)\n")) << pruned.out;
    EXPECT_NE(pruned.out.find("  prune: nothing to delete (1 kept)\n== "), std::string::npos) << pruned.out;

    expect_nothing_ran();
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileNames,
                         ::testing::Values(BackendCase{BackendKind::SshKey, "Ssh"},
                                           BackendCase{BackendKind::Local, "RcloneLocal"}, BackendKind::Ftp,
                                           BackendCase{BackendKind::LocalCrypt, "CryptOverLocal"}),
                         backend_case_name);

// Entries that whoever can write to the destination folder plants next to
// real snapshots: a copy of a snapshot's name with a blank at either end, and
// names that hold a line break before or after a snapshot's name (one of
// them newer than every snapshot). None is a snapshot: `list` shows each real
// snapshot once, and `prune` with keep_last = 2 keeps the two newest real
// ones and deletes only the oldest; the planted entries stay untouched.
//
// Over FTP the name with the line break after a newer snapshot name is left
// out: vsftpd's directory listing (one line per entry) splits it, and rclone
// then reports a folder of exactly that snapshot name, which no client can
// tell from a real one.
class CraftedSnapshotNames : public BackendTest {
protected:
    void SetUp() override {
        start_backend({.ssh_dest = "dest"});
        QUORVEL_REQUIRE_BACKEND(*backend);
        base = backend->dest_on_disk() + "/nas";
        const std::string owner = backend->ssh() ? SshServer::user() : FtpServer::user();
        sb.write("src/a.txt", "a\n");
        for (const auto& name : k_real) sb.write(base + "/" + name + "/docs/a.txt", name + "\n");
        for (const auto& name : k_crafted) sb.write(base + "/" + name + "/docs/a.txt", "planted\n");
        // The server's account owns it all, as if its own backups had made it.
        const RunResult owned = run_collected(platform::Command{"chown", {"-R", owner + ":", base}, {}});
        ASSERT_EQ(owned.code, 0) << owned.err;
        if (backend->ssh()) {
            backend->ssh_server().make_dest(backend->dest());
        } else {
            (void)run_collected(platform::Command{"chown", {owner + ":", backend->dest_on_disk()}, {}});
        }
        sb.write("quorvel.toml",
                 "notify = false\n\n" + backend->target_block("nas", {sb.path("src")}) +
                     "\n[target.retention]\nkeep_last = 2\n",
                 0600);
    }

    [[nodiscard]] RunResult quorvel(const std::vector<std::string>& args) const { return sb.run(args); }
    [[nodiscard]] std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    const std::vector<std::string> k_real = {"2026-01-01T00-00-00", "2026-01-02T00-00-00", "2026-01-03T00-00-00"};
    const std::vector<std::string> k_crafted =
        kind() == BackendKind::SshKey
            ? std::vector<std::string>{"2026-01-03T00-00-00 ", " 2026-01-03T00-00-00", "junk\n2026-01-03T00-00-00",
                                       "2026-01-04T00-00-00\njunk"}
            : std::vector<std::string>{"2026-01-03T00-00-00 ", " 2026-01-03T00-00-00", "junk\n2026-01-03T00-00-00"};

    std::string base;
};

TEST_P(CraftedSnapshotNames, CountNeitherForListNorForPrune) {
    const RunResult listed = quorvel({"list", "-t", "nas"});
    ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
    EXPECT_EQ(listed_names(listed.out),
              (std::vector<std::string>{"2026-01-03T00-00-00", "2026-01-02T00-00-00", "2026-01-01T00-00-00"}))
        << listed.out;

    const RunResult pruned = quorvel({"prune", "-t", "nas"});
    ASSERT_EQ(pruned.code, 0) << pruned.out << pruned.err;
    EXPECT_NE(pruned.out.find("  prune: deleting 1 of 3 snapshot(s), keeping 2\n    - 2026-01-01T00-00-00\n"
                              "  prune: done\n"),
              std::string::npos)
        << pruned.out;

    std::vector<std::string> left = k_crafted;
    left.insert(left.end(), {"2026-01-02T00-00-00", "2026-01-03T00-00-00"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entries(), left);
    for (const auto& name : k_crafted) EXPECT_EQ(sb.read(base + "/" + name + "/docs/a.txt"), "planted\n") << name;
    for (const auto& name : {"2026-01-02T00-00-00", "2026-01-03T00-00-00"})
        EXPECT_EQ(sb.read(base + "/" + name + "/docs/a.txt"), std::string(name) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, CraftedSnapshotNames,
                         ::testing::Values(BackendCase{BackendKind::SshKey, "Ssh"}, BackendKind::Ftp),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test
