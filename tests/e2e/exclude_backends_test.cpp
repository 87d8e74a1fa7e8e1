// What is excluded stays home on every backend: the same sources and the
// same exclude list backed up over the loopback sshd, into a local rclone
// folder, an encrypted one and onto the real FTP server give the same
// snapshot, read back with `restore` (and compared by `check`). An
// interrupted rclone snapshot that holds what was excluded since is
// completed without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "snapshots/naming.hpp"
#include "support/backends.hpp"
#include "support/fault_fixtures.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Names at several depths, a folder and a file sharing a name, hidden
// folders, names with spaces, brackets and braces, an empty folder, and a
// second source that an anchored pattern leaves out as a whole.
const Lines k_files = {
    "Docs/a.tmp",
    "Docs/x.tmp/f",
    "Docs/node_modules/lib/x.js",
    "Docs/proj/node_modules/lib/x.js",
    "Docs/proj/readme",
    "Docs/.cache/c",
    "Docs/sub/.cache/d",
    "Docs/same",
    "Docs/deep/same/f",
    "Docs/deep/er/e",
    "Docs/b r[1]/q",
    "Docs/b r1",
    "Docs/a b.txt",
    "Docs/{a,b}",
    "Docs/keep/[x] y.txt",
    "Docs/.hidden/h",
    "Docs/sub/.hidden/h",
    "Pics/y",
    "Pics/.cache/p",
};

// rsync's meaning; a literal TOML string keeps the backslash.
const char* const k_excludes =
    R"(["*.tmp", "node_modules", ".cache", "same/", "/Docs/deep/er", 'b r\[1]', "{a,b}", "/Pics"])";

// What a snapshot of the sources holds with those excludes.
const Lines k_kept = {
    "Docs/",       "Docs/.hidden/",     "Docs/.hidden/h",      "Docs/a b.txt", "Docs/b r1",        "Docs/deep/",
    "Docs/empty/", "Docs/keep/",        "Docs/keep/[x] y.txt", "Docs/proj/",   "Docs/proj/readme", "Docs/same",
    "Docs/sub/",   "Docs/sub/.hidden/", "Docs/sub/.hidden/h",
};

void write_sources(const Sandbox& sb) {
    for (const auto& file : k_files) sb.write("src/" + file, "content of " + file + "\n");
    fs::create_directories(sb.path("src/Docs/empty"));
}

// The restored tree is what was kept, each file as it was.
void expect_kept(const Sandbox& sb, const std::string& folder) {
    EXPECT_EQ(tree(sb.path(folder)), k_kept);
    for (const auto& path : k_kept)
        if (!path.ends_with('/')) EXPECT_EQ(sb.read(folder + "/" + path), sb.read("src/" + path)) << path;
}

// The target's block: both sources, with the excludes.
std::string site_block(const Sandbox& sb, const TestBackend& backend) {
    return backend.target_block("site", {sb.path("src/Docs"), sb.path("src/Pics")},
                                "exclude = " + std::string(k_excludes) + "\n");
}

class ExcludeBackends : public BackendTest {
protected:
    void SetUp() override {
        write_sources(sb);
        // Hidden folders are part of the tree: the FTP server lists them.
        start_backend({.ftp_dot_names = FtpDotNames::Listed, .crypt_password = "ex secret"});
        QUORVEL_REQUIRE_BACKEND(*backend);
        sb.write("cfg/quorvel.toml", "notify = false\n" + site_block(sb, *backend));
    }

    [[nodiscard]] RunResult quorvel(const Lines& args) const {
        Lines all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return run_with_prefix(sb, {"setsid", "--wait"}, all);
    }
};

TEST_P(ExcludeBackends, SameSnapshotOnEveryBackend) {
    const RunResult backup = quorvel({"run", "-t", "site"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    const RunResult restored = quorvel({"restore", "-t", "site", "--to", sb.path("out")});
    ASSERT_EQ(restored.code, 0) << restored.out << restored.err;
    expect_kept(sb, "out");
    // The comparison with the sources leaves out the same: nothing differs.
    const RunResult checked = quorvel({"check", "-t", "site"});
    EXPECT_EQ(checked.code, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out.find("difference"), std::string::npos) << checked.out;
}

INSTANTIATE_TEST_SUITE_P(Backends, ExcludeBackends,
                         ::testing::Values(BackendCase{BackendKind::SshKey, "Ssh"}, BackendKind::Local,
                                           BackendKind::LocalCrypt, BackendKind::Ftp),
                         backend_case_name);

// An interrupted run made before the excludes were added left everything in
// its snapshot; the run that completes it leaves out what is excluded now,
// the folder of a source excluded as a whole too.
TEST(ExcludeResume, CompletedSnapshotKeepsNothingExcluded) {
    Sandbox sb;
    write_sources(sb);
    const TestBackend local(sb, BackendKind::Local);
    const std::string root = local.dest_on_disk() + "/site";
    const std::string interrupted = snapshots::snapshot_timestamp();
    sb.write(root + "/" + interrupted + ".incomplete", "");
    fs::create_directories(root + "/" + interrupted);
    fs::copy(sb.path("src"), root + "/" + interrupted, fs::copy_options::recursive);
    sb.write("cfg/quorvel.toml", "notify = false\n" + site_block(sb, local));

    const RunResult next = sb.run({"-c", "cfg/quorvel.toml", "run"});
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("  resuming interrupted snapshot " + interrupted + "\n"), std::string::npos) << next.out;
    const std::string made = completed_snapshot(next.out);
    ASSERT_FALSE(made.empty()) << next.out;
    EXPECT_EQ(tree(root + "/" + made), k_kept);
}

}  // namespace
}  // namespace quorvel::test
