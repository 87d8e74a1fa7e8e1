// Sources are checked before anything is started, on every backend: a
// missing or empty source (a disk or share that is not mounted) fails the
// target, creates nothing on the destination and prunes nothing. Real sshd,
// ssh and rsync for the ssh target, the real rclone for a local folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "snapshots/naming.hpp"
#include "support/rclone_tools.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string k_keep_two = "[target.retention]\nkeep_last = 2\n";

// Entries directly in a folder, sorted (none when it does not exist).
Lines entries(const std::string& folder) {
    Lines names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The folder's content goes, the folder stays: what an unmounted disk looks like.
void unmount(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

// The name in the backup's line "snapshot {name} complete…".
std::string snapshot_of(const std::string& out) {
    const auto at = out.find("\nsnapshot ");
    return at == std::string::npos ? std::string() : out.substr(at + 10, 19);
}

// Waits until the clock has left the snapshot's second, so the next backup
// gets a later name.
void next_second(const std::string& snapshot) {
    while (snapshots::snapshot_timestamp() <= snapshot) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string empty_message(const std::string& source) {
    return "Source folder is empty: " + source +
           " — is the disk or share mounted? Nothing was backed up and the existing snapshots are kept. If the "
           "folder may be empty, set allow_empty_sources = true for this target.";
}

class SshSourceGuard : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sb.write("disk/docs/a.txt", "alpha\n");
        server.make_dest(sb.path("remote"));
    }
    [[nodiscard]] std::string config(const std::string& extra) const {
        return "[[target]]\nname = \"nas\"\nhost = \"127.0.0.1\"\nuser = \"" + SshServer::user() +
               "\"\nport = " + server.port_text() + "\nkey = \"" + server.key_path() + "\"\ndest = \"" +
               sb.path("remote") + "\"\nsources = [\"" + sb.path("disk/docs") + "\"]\n" + extra;
    }
    [[nodiscard]] std::string base() const { return sb.path("remote/nas"); }
};

TEST_F(SshSourceGuard, AnEmptySourceFailsAndTheGoodSnapshotsSurvive) {
    sb.write("quorvel.toml", config(k_keep_two));
    Lines good;
    for (int i = 0; i < 2; ++i) {
        const RunResult r = sb.run({"run"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        good.push_back(snapshot_of(r.out));
        next_second(good.back());
    }

    unmount(sb.path("disk/docs"));
    for (int i = 0; i < 2; ++i) {
        const RunResult r = sb.run({"run"});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "  " + empty_message(sb.path("disk/docs")) + "\nerror: 1 target(s) failed\n");
        EXPECT_EQ(r.out.find("$ rsync"), std::string::npos) << r.out;
    }
    // Nothing was created (no work folder either) and nothing was pruned.
    EXPECT_EQ(entries(base()), (Lines{good[0], good[1], "latest"}));
    EXPECT_EQ(fs::read_symlink(base() + "/latest").string(), good[1]);
    EXPECT_TRUE(fs::exists(base() + "/" + good[0] + "/docs/a.txt"));

    // verify says the same before any run.
    const RunResult v = sb.run({"verify"});
    EXPECT_EQ(v.code, 1);
    EXPECT_NE(v.out.find("\n  ✗ source " + sb.path("disk/docs") + " is empty — is the disk or share mounted?\n"),
              std::string::npos)
        << v.out;

    // A target that allows empty sources backs the empty folder up.
    sb.write("quorvel.toml", config("allow_empty_sources = true\n" + k_keep_two));
    EXPECT_EQ(sb.run({"verify"}).code, 0);
    const RunResult allowed = sb.run({"run"});
    EXPECT_EQ(allowed.code, 0) << allowed.out << allowed.err;
}

TEST_F(SshSourceGuard, CheckOfASnapshotThatDoesNotExistIsAnError) {
    sb.write("quorvel.toml", config(""));
    const RunResult r = sb.run({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string made = snapshot_of(r.out);

    const RunResult missing = sb.run({"check", "-s", "2001-01-01T00-00-00"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "== nas ==\n");
    EXPECT_EQ(missing.err,
              "  no snapshot 2001-01-01T00-00-00 on target 'nas'\nerror: 1 target(s) could not be verified\n");

    const RunResult found = sb.run({"check", "-s", made});
    EXPECT_EQ(found.code, 0) << found.out << found.err;
    EXPECT_EQ(found.out,
              "== nas — verifying snapshot " + made + " ==\n  ✓ verified — the snapshot matches the current sources\n");
}

class RcloneSourceGuard : public ::testing::Test {
protected:
    void SetUp() override {
        sb.write("rclone.conf", "");
        sb.write("disk/docs/a.txt", "alpha\n");
        sb.write("disk/notes/n.txt", "note\n");
    }
    void write_config(const std::string& sources, const std::string& extra = "") const {
        sb.write("quorvel.toml", "[[target]]\nname = \"site\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"" +
                                     sb.path("backups") + "\"\nsources = [" + sources + "]\n" + extra);
    }
    [[nodiscard]] std::string quoted(const std::string& rel) const { return "\"" + sb.path(rel) + "\""; }

    Sandbox sb;
};

TEST_F(RcloneSourceGuard, AnEmptySourceFailsAndTheGoodSnapshotsSurvive) {
    write_config(quoted("disk/docs"), k_keep_two);
    Lines good;
    for (int i = 0; i < 2; ++i) {
        const RunResult r = sb.run({"run"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        good.push_back(completed_snapshot(r.out));
        next_second(good.back());
    }

    unmount(sb.path("disk/docs"));
    for (int i = 0; i < 2; ++i) {
        const RunResult r = sb.run({"run"});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "  " + empty_message(sb.path("disk/docs")) + "\nerror: 1 target(s) failed\n");
        EXPECT_EQ(r.out.find("$ rclone"), std::string::npos) << r.out;
    }
    EXPECT_EQ(entries(sb.path("backups/site")), good);
    const RunResult listed = sb.run({"list", "-t", "site"});
    EXPECT_EQ(listed.out.find("2 snapshot(s)"), listed.out.size() - 14) << listed.out;
}

TEST_F(RcloneSourceGuard, AMissingLaterSourceLeavesNothingOnTheDestination) {
    write_config(quoted("disk/docs") + ", " + quoted("disk/gone"));
    const RunResult r = sb.run({"run"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("  Source not found on this PC: " + sb.path("disk/gone") + ". Check the exact path"))
        << r.err;
    EXPECT_EQ(r.out.find("$ rclone"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(sb.path("backups"))) << joined_lines(tree(sb.path("backups")));

    // A dry run refuses as well.
    EXPECT_EQ(sb.run({"run", "--dry-run"}).code, 1);
    EXPECT_FALSE(fs::exists(sb.path("backups")));
}

}  // namespace
}  // namespace quorvel::test
