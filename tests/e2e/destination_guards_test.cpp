// Guards around where a backup writes and what a restore touches, on a real
// sshd with ssh and rsync and on rclone's local folders: a destination that
// shows none of the snapshots made before (a disk that is not mounted) is not
// written to unless asked; a destination inside a source is refused; a
// restore that does not overwrite leaves existing folders as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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

// Entries directly in a folder, sorted (none when it does not exist).
Lines entries(const std::string& folder) {
    Lines names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits until the clock has left the snapshot's second, so the next backup
// gets a later name.
void next_second(const std::string& snapshot) {
    while (snapshots::snapshot_timestamp() <= snapshot) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string none_shown(int made) {
    return "the destination shows none of the " + std::to_string(made) +
           " snapshots made before — is the disk mounted? (to start afresh there on purpose: quorvel run --fresh)";
}

// Two good runs, the store moved away (`unmount`), then: verify and run
// refuse and write nothing (a dry run too), run --fresh makes a first
// snapshot, and the next plain run goes on from it.
void expect_unmounted_store_refused(const Sandbox& sb, const std::string& store, const std::function<void()>& unmount,
                                    const std::string& transfer_line) {
    for (int i = 0; i < 2; ++i) {
        const RunResult r = sb.run({"run"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        next_second(completed_snapshot(r.out));
    }
    unmount();
    const Lines left = entries(store);

    const RunResult v = sb.run({"verify"});
    EXPECT_EQ(v.code, 1) << v.out << v.err;
    EXPECT_NE(v.out.find("\n  ✗ " + none_shown(2) + "\n"), std::string::npos) << v.out;

    for (const std::vector<std::string>& args : {std::vector<std::string>{"run"}, {"run", "--dry-run"}}) {
        const RunResult r = sb.run(args);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "  " + none_shown(2) + "\nerror: 1 target(s) failed\n");
        EXPECT_EQ(r.out.find(transfer_line), std::string::npos) << r.out;
        EXPECT_EQ(entries(store), left);
    }

    const RunResult fresh = sb.run({"run", "--fresh"});
    ASSERT_EQ(fresh.code, 0) << fresh.out << fresh.err;
    next_second(completed_snapshot(fresh.out));
    const RunResult next = sb.run({"run"});
    EXPECT_EQ(next.code, 0) << next.out << next.err;
    const RunResult verified = sb.run({"verify"});
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("\n  ✓ snapshots: 2 on the destination (the history records 4 made)\n"),
              std::string::npos)
        << verified.out;
}

struct FolderState {
    mode_t mode = 0;
    std::int64_t mtime_s = 0;
    long mtime_ns = 0;
    bool operator==(const FolderState&) const = default;
};
FolderState folder_state(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_mode & 07777, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Restores the snapshot of the source folder "docs" into `out`, where docs
// and docs/old already are (0700 and 0750, old times) with a file of other
// content: the missing files and folder arrive, the existing file and both
// folders stay exactly as they were.
void expect_existing_folders_kept(const Sandbox& sb, const std::string& target) {
    const std::string out = sb.path("out");
    sb.write("out/docs/old/kept.txt", "mine\n");
    sb.write("out/docs/top.txt", "mine too\n");
    ::chmod((out + "/docs/old").c_str(), 0750);
    ::chmod((out + "/docs").c_str(), 0700);
    const struct timespec old_times[2] = {{978307200, 5}, {978307200, 123456789}};
    ::utimensat(AT_FDCWD, (out + "/docs/old").c_str(), old_times, AT_SYMLINK_NOFOLLOW);
    ::utimensat(AT_FDCWD, (out + "/docs").c_str(), old_times, AT_SYMLINK_NOFOLLOW);
    const FolderState docs = folder_state(out + "/docs");
    const FolderState old = folder_state(out + "/docs/old");

    const RunResult r = sb.run({"restore", "-t", target, "--to", out});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(sb.read("out/docs/new/n.txt"), "new\n");
    EXPECT_EQ(sb.read("out/docs/old/o.txt"), "old\n");
    EXPECT_EQ(sb.read("out/docs/top.txt"), "mine too\n");
    EXPECT_EQ(folder_state(out + "/docs"), docs);
    EXPECT_EQ(folder_state(out + "/docs/old"), old);
    EXPECT_EQ(folder_state(out + "/docs").mode, 0700u);
}

class SshGuards : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sb.write("disk/docs/a.txt", "alpha\n");
        server.make_dest(sb.path("mnt/disk"));
    }
    [[nodiscard]] std::string config(const std::string& dest, const std::string& sources,
                                     const std::string& extra = "") const {
        return "[[target]]\nname = \"nas\"\nhost = \"127.0.0.1\"\nuser = \"" + SshServer::user() +
               "\"\nport = " + server.port_text() + "\nkey = \"" + server.key_path() + "\"\ndest = \"" + dest +
               "\"\nsources = [" + sources + "]\n" + extra;
    }
};

TEST_F(SshGuards, AnEmptyMountPointIsNotWrittenUnlessFresh) {
    sb.write("quorvel.toml", config(sb.path("mnt/disk/backups"), "\"" + sb.path("disk/docs") + "\""));
    const std::string mount_point = sb.path("mnt/disk");
    expect_unmounted_store_refused(
        sb, mount_point,
        [&] {
            fs::rename(mount_point, sb.path("mnt/away"));
            server.make_dest(mount_point);
        },
        "$ rsync");
    EXPECT_EQ(entries(sb.path("mnt/disk/backups/nas")).size(), 3u);  // two snapshots and latest
    EXPECT_EQ(entries(sb.path("mnt/away/backups/nas")).size(), 3u);
}

std::string inside_message(const std::string& dest, const std::string& source) {
    return "the destination " + dest + " lies inside the source " + source +
           " — every backup would copy the earlier snapshots again; choose a destination outside the sources";
}

// verify and run (a dry run too) refuse, naming both paths, and nothing is
// written.
void expect_inside_refused(const Sandbox& sb, const std::string& dest, const std::string& source,
                           const std::string& written) {
    const RunResult v = sb.run({"verify"});
    EXPECT_EQ(v.code, 1) << v.out << v.err;
    EXPECT_NE(v.out.find("\n  ✗ " + inside_message(dest, source) + "\n"), std::string::npos) << v.out;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"run"}, {"run", "--dry-run"}}) {
        const RunResult r = sb.run(args);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(r.err, "  " + inside_message(dest, source) + "\nerror: 1 target(s) failed\n");
    }
    EXPECT_FALSE(fs::exists(written));
}

TEST_F(SshGuards, ARestoreLeavesExistingFoldersAsTheyWere) {
    sb.write("disk/docs/top.txt", "top\n");
    sb.write("disk/docs/new/n.txt", "new\n");
    sb.write("disk/docs/old/o.txt", "old\n");
    sb.write("quorvel.toml", config(sb.path("mnt/disk"), "\"" + sb.path("disk/docs") + "\""));
    const RunResult r = sb.run({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    expect_existing_folders_kept(sb, "nas");
}

// The ssh server on 127.0.0.1 is this machine: its folders are this
// machine's folders.
TEST_F(SshGuards, ADestinationInsideASourceOfThisMachineIsRefused) {
    server.make_dest(sb.path("disk/docs/store"));
    sb.write("quorvel.toml", config(sb.path("disk/docs/store"), "\"" + sb.path("disk") + "\""));
    expect_inside_refused(sb, sb.path("disk/docs/store"), sb.path("disk"), sb.path("disk/docs/store/nas"));
}

class RcloneGuards : public ::testing::Test {
protected:
    void SetUp() override {
        sb.write("rclone.conf", "");
        sb.write("disk/docs/a.txt", "alpha\n");
    }
    void write_config(const std::string& dest, const std::string& sources) const {
        sb.write("quorvel.toml", "[[target]]\nname = \"site\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"" + dest +
                                     "\"\nsources = [" + sources + "]\n");
    }

    Sandbox sb;
};

TEST_F(RcloneGuards, AnEmptyMountPointIsNotWrittenUnlessFresh) {
    fs::create_directories(sb.path("mnt/disk"));
    write_config(sb.path("mnt/disk/backups"), "\"" + sb.path("disk/docs") + "\"");
    const std::string mount_point = sb.path("mnt/disk");
    expect_unmounted_store_refused(
        sb, mount_point,
        [&] {
            fs::rename(mount_point, sb.path("mnt/away"));
            fs::create_directories(mount_point);
        },
        "$ rclone");
    EXPECT_EQ(entries(sb.path("mnt/disk/backups/site")).size(), 2u);
}

TEST_F(RcloneGuards, ARestoreLeavesExistingFoldersAsTheyWere) {
    sb.write("disk/docs/top.txt", "top\n");
    sb.write("disk/docs/new/n.txt", "new\n");
    sb.write("disk/docs/old/o.txt", "old\n");
    write_config(sb.path("backups"), "\"" + sb.path("disk/docs") + "\"");
    const RunResult r = sb.run({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    expect_existing_folders_kept(sb, "site");
}

// The destination is named through a link to the source's folder.
TEST_F(RcloneGuards, ADestinationInsideASourceIsRefused) {
    fs::create_directory_symlink(sb.path("disk"), sb.path("mnt"));
    write_config(sb.path("mnt/backups"), "\"" + sb.path("disk/docs") + "\", \"" + sb.path("disk") + "\"");
    expect_inside_refused(sb, sb.path("mnt/backups"), sb.path("disk"), sb.path("disk/backups"));

    // Beside the source instead of inside it, the same target backs up.
    write_config(sb.path("backups"), "\"" + sb.path("disk") + "\"");
    EXPECT_EQ(sb.run({"verify"}).code, 0);
    const RunResult r = sb.run({"run"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
}

}  // namespace
}  // namespace quorvel::test
