// Interrupted rclone backups to a local folder: the next run completes the
// newest interrupted snapshot in place instead of sending the whole tree
// again, and failed runs never pile up on a destination that is full.
#include <date/date.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "snapshots/naming.hpp"
#include "support/backends.hpp"
#include "support/background_run.hpp"
#include "support/fault_fixtures.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorvel::test;

namespace {

constexpr int k_small_files = 200;

// Random bytes (they do not compress, and each file differs).
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class RcloneResume : public ::testing::Test {
protected:
    void write_config(const std::string& dest, const std::string& bwlimit = "") const {
        const std::string extra = bwlimit.empty() ? "" : "bwlimit = \"" + bwlimit + "\"\n";
        sb.write("cfg/quorvel.toml", "notify = false\n\n" + block(dest, extra));
    }

    // The target "nas" of the sources into `dest`, with extra keys.
    [[nodiscard]] std::string block(const std::string& dest, const std::string& extra = "") const {
        return local.target_block("nas", {sb.path("src/docs")}, extra, dest);
    }

    [[nodiscard]] RunResult run() const { return sb.run({"-c", "cfg/quorvel.toml", "run"}); }

    // Markers of interrupted snapshots in the target's folder.
    [[nodiscard]] std::size_t markers(const std::string& dest) const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dest + "/nas", ec))
            if (e.path().filename().string().ends_with(".incomplete")) ++n;
        return n;
    }

    Sandbox sb;
    const TestBackend local{sb, BackendKind::Local};
};

}  // namespace

// Stopped with Ctrl-C half-way, a backup is completed by the next run, which
// copies only what the interrupted snapshot lacks (rclone's own "Copied"
// lines) and ends with every file in place.
TEST_F(RcloneResume, NextRunSendsOnlyWhatIsMissing) {
    become_subreaper();
    for (int i = 0; i < k_small_files; ++i)
        sb.write("src/docs/small/" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
    const std::string big = random_bytes(6 << 20, 5);
    sb.write("src/docs/big.bin", big);
    const std::string dest = sb.path("backups");
    fs::create_directories(dest);
    write_config(dest, "1M");

    BackgroundRun first;
    ASSERT_TRUE(first.start(sb, "first", {"-c", "cfg/quorvel.toml", "run"}));
    // Stop it while the big file is on its way and the small ones are there.
    bool halfway = false;
    for (int i = 0; i < 3000 && !halfway && !first.finished(); ++i) {
        const auto stored = tree(dest);
        const auto small = std::count_if(stored.begin(), stored.end(), [](const std::string& p) {
            return p.find("/small/") != std::string::npos && p.ends_with(".txt");
        });
        halfway = small == k_small_files && !find_named(dest, "big.bin").empty();
        if (!halfway) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(halfway) << "the transfer never got half-way";
    first.signal(SIGINT);
    const Ended stopped = first.wait();
    ASSERT_TRUE(stopped.exited);
    EXPECT_EQ(stopped.code, 128 + SIGINT) << stopped.out << stopped.err;
    ASSERT_EQ(markers(dest), 1u);

    write_config(dest);
    const RunResult next = run();
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("  resuming interrupted snapshot "), std::string::npos) << next.out;
    // The small files were there already: only the files rclone had in
    // flight when the signal came are sent again (it moves four at a time,
    // and a file cut off before its time was set counts as changed), never
    // the whole tree.
    const std::size_t copied = count_of(next.err, ": Copied (");
    EXPECT_LE(copied, 4u) << next.err;
    EXPECT_NE(next.err.find("big.bin: Copied ("), std::string::npos) << next.err;
    EXPECT_EQ(markers(dest), 0u);
    const std::string snap = dest + "/nas/" + completed_snapshot(next.out);
    EXPECT_EQ(sb.read(snap + "/docs/big.bin"), big);
    EXPECT_EQ(tree(snap + "/docs").size(), static_cast<std::size_t>(k_small_files) + 2);  // files, "small/" and big
}

// A file rewritten with the same size and the same modification time (to
// the nanosecond: within one tick of the file system's clock) as the copy an
// interrupted run left looks unchanged to rclone; the run that completes
// that snapshot copies the files modified since the interrupted run began
// again (by hash, which a local folder has), so the snapshot holds the new
// content, and an unchanged file is not copied again.
TEST_F(RcloneResume, SameSizeRewriteWithTheSameTimeReachesTheCompletedSnapshot) {
    sb.write("src/docs/a.txt", "alpha\n");
    sb.write("src/docs/b.txt", "bravo\n");
    const std::string dest = sb.path("backups");
    write_config(dest);
    // Dated a little ahead: inside the window of the interrupted run (written
    // while it ran) however slow the machine is.
    const auto stamped = fs::file_time_type::clock::now() + std::chrono::seconds(30);
    fs::last_write_time(sb.path("src/docs/b.txt"), stamped);
    // What an interrupted run that began just now left.
    const std::string interrupted = quorvel::snapshots::snapshot_timestamp();
    const std::string root = dest + "/nas";
    sb.write(root + "/" + interrupted + ".incomplete", "");
    for (const char* name : {"a.txt", "b.txt"}) {
        const std::string copy = root + "/" + interrupted + "/docs/" + name;
        sb.write(copy, sb.read(sb.path(std::string("src/docs/") + name)));
        fs::last_write_time(copy, fs::last_write_time(sb.path(std::string("src/docs/") + name)));
    }
    sb.write("src/docs/b.txt", "BRAVO\n");
    fs::last_write_time(sb.path("src/docs/b.txt"), stamped);

    const RunResult next = run();
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("  resuming interrupted snapshot " + interrupted + "\n"), std::string::npos) << next.out;
    EXPECT_NE(next.out.find("$ rclone copy --checksum -v --links --max-age "), std::string::npos) << next.out;
    EXPECT_EQ(next.err.find("a.txt: Copied"), std::string::npos) << next.err;
    const std::string snap = root + "/" + completed_snapshot(next.out);
    EXPECT_EQ(sb.read(snap + "/docs/b.txt"), "BRAVO\n");
    EXPECT_EQ(sb.read(snap + "/docs/a.txt"), "alpha\n");
}

// A destination with little room: runs that fail because it is full leave at
// most one interrupted snapshot between them (the newest is taken over by the
// next run, older ones are removed first); once space is freed a run succeeds
// and nothing interrupted is left.
TEST_F(RcloneResume, FullDestinationNeverCollectsFailedRuns) {
    const std::string dest = sb.path("small");
    fs::create_directories(dest);
    ASSERT_EQ(::mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=2m"), 0) << "mounting a tmpfs needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{dest};

    for (int i = 0; i < 6; ++i) sb.write("src/docs/f" + std::to_string(i) + ".bin", random_bytes(100 << 10, i));
    sb.write(dest + "/filler.bin", random_bytes(1 << 20, 99));  // something else that takes room
    write_config(dest);

    const RunResult first = run();
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string s1 = completed_snapshot(first.out);

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        sb.write("src/docs/f0.bin", random_bytes(100 << 10, 1000 + attempt));  // a change each time
        const RunResult full = run();
        EXPECT_EQ(full.code, 1) << full.out << full.err;
        EXPECT_EQ(completed_snapshot(full.out), "");
        EXPECT_EQ(markers(dest), 1u);
        if (attempt > 0) EXPECT_NE(full.out.find("  resuming interrupted snapshot "), std::string::npos) << full.out;
    }

    fs::remove(dest + "/filler.bin");
    const RunResult freed = run();
    ASSERT_EQ(freed.code, 0) << freed.out << freed.err;
    const std::string s2 = completed_snapshot(freed.out);
    EXPECT_EQ(markers(dest), 0u);
    std::vector<std::string> on_disk;
    for (const auto& e : fs::directory_iterator(dest + "/nas")) on_disk.push_back(e.path().filename().string());
    std::sort(on_disk.begin(), on_disk.end());
    EXPECT_EQ(on_disk, (std::vector<std::string>{s1, s2}));
    EXPECT_EQ(sb.read(dest + "/nas/" + s2 + "/docs/f0.bin"), sb.read("src/docs/f0.bin"));
    EXPECT_EQ(tree(dest + "/nas/" + s2 + "/docs").size(), 6u);
}

// The target's folder removed while a run copies (another program, another
// run's clean-up): the run fails with rclone's own error and leaves nothing
// that lists as a snapshot: what rclone copies after the removal is under a
// marker written again. The next run makes a complete snapshot.
TEST_F(RcloneResume, FolderRemovedMidRunNeverListsAsASnapshot) {
    become_subreaper();
    constexpr int k_files = 30;
    for (int i = 0; i < k_files; ++i)
        sb.write("src/docs/small/" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
    sb.write("src/docs/big.bin", random_bytes(2 << 20, 8));
    const std::string dest = sb.path("backups");
    fs::create_directories(dest);
    write_config(dest, "1M");

    BackgroundRun first;
    ASSERT_TRUE(first.start(sb, "first", {"-c", "cfg/quorvel.toml", "run"}));
    bool in_flight = false;
    for (int i = 0; i < 3000 && !in_flight && !first.finished(); ++i) {
        in_flight = markers(dest) == 1 && !find_named(dest, "big.bin").empty();
        if (!in_flight) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(in_flight) << "the transfer was never under way";
    // rclone may create a file in a folder while it is being removed: try again.
    std::error_code removal;
    for (int i = 0; i < 100; ++i) {
        fs::remove_all(dest + "/nas", removal);
        if (!removal) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(removal) << removal.message();
    const Ended failed = first.wait();
    EXPECT_EQ(failed.code, 1) << failed.out << failed.err;
    EXPECT_EQ(failed.err.find("copied nothing"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(" is not complete: its marker was removed during the run"), std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("its folder is marked incomplete again: ERROR : "), std::string::npos) << failed.err;
    const RunResult listed = sb.run({"-c", "cfg/quorvel.toml", "list", "-t", "nas"});
    EXPECT_TRUE(listed_names(listed.out).empty()) << listed.out;

    write_config(dest);
    const RunResult next = run();
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    const auto names = listed_names(sb.run({"-c", "cfg/quorvel.toml", "list", "-t", "nas"}).out);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(tree(dest + "/nas/" + names[0] + "/docs/small").size(), static_cast<std::size_t>(k_files));
    EXPECT_EQ(markers(dest), 0u);
}

// Between an interrupted run and the next one: a prune of its own removes the
// older interrupted snapshots but leaves the one the next run completes in
// place; that run drops from it what no source puts there any more (a source
// taken out of the configuration since), so the finished snapshot holds the
// current sources only, and it does not copy again what was already there.
// Both roads: a destination kept by quorvel itself (an absolute local path)
// and one where every step is an rclone call (a relative path).
TEST_F(RcloneResume, PruneLeavesTheSnapshotTheNextRunCompletesWithTheCurrentSourcesOnly) {
    for (const bool absolute : {true, false}) {
        SCOPED_TRACE(absolute ? "absolute" : "relative");
        const std::string folder = absolute ? "abs" : "rel";
        const std::string dest = sb.path(folder);
        // A configuration (and so a history) of each round's own.
        const std::string cfg = "cfg-" + folder + "/quorvel.toml";
        sb.write("src/docs/a.txt", "alpha\n");
        sb.write("src/docs/b.txt", "bravo\n");
        sb.write(cfg, "notify = false\n\n" + block(absolute ? dest : folder, "\n[target.retention]\nkeep_last = 1\n"));
        // What two interrupted runs left: an older one, and the newest, which
        // has docs/a.txt complete and the entries of sources since removed.
        const std::string old_run = "2025-01-01T00-00-00";
        const std::string last_run = "2025-01-02T00-00-00";
        const std::string root = dest + "/nas";
        sb.write(root + "/" + old_run + ".incomplete", "");
        sb.write(root + "/" + old_run + "/docs/a.txt", "stale\n");
        sb.write(root + "/" + last_run + ".incomplete", "");
        sb.write(root + "/" + last_run + "/docs/a.txt", "alpha\n");
        fs::last_write_time(root + "/" + last_run + "/docs/a.txt", fs::last_write_time(sb.path("src/docs/a.txt")));
        sb.write(root + "/" + last_run + "/music/song.ogg", "la la\n");
        sb.write(root + "/" + last_run + "/notes.txt", "a file source no more\n");

        const RunResult pruned = sb.run({"-c", cfg, "prune"});
        ASSERT_EQ(pruned.code, 0) << pruned.out << pruned.err;
        EXPECT_NE(pruned.out.find("  prune: kept interrupted backup " + last_run + " for the next run to resume\n"),
                  std::string::npos)
            << pruned.out;
        EXPECT_FALSE(fs::exists(root + "/" + old_run));
        EXPECT_FALSE(fs::exists(root + "/" + old_run + ".incomplete"));
        EXPECT_EQ(markers(dest), 1u);

        const RunResult next = sb.run({"-c", cfg, "run"});
        ASSERT_EQ(next.code, 0) << next.out << next.err;
        EXPECT_NE(next.out.find("  resuming interrupted snapshot " + last_run + "\n"), std::string::npos) << next.out;
        for (const std::string& gone : {"music", "notes.txt"})
            EXPECT_NE(next.out.find("  removed " + gone +
                                    " from the interrupted snapshot: no source puts it there any more\n"),
                      std::string::npos)
                << next.out;
        EXPECT_EQ(next.err.find("a.txt: Copied"), std::string::npos) << next.err;
        EXPECT_NE(next.err.find("b.txt: Copied"), std::string::npos) << next.err;
        EXPECT_EQ(markers(dest), 0u);
        const std::string snap = root + "/" + completed_snapshot(next.out);
        EXPECT_EQ(tree(snap), (std::vector<std::string>{"docs/", "docs/a.txt", "docs/b.txt"}));
        EXPECT_EQ(sb.read(snap + "/docs/a.txt"), "alpha\n");
    }
}

namespace {

// The same target configured in a second HOME (a system timer beside the
// user's runs, or a second machine on the same destination folder).
class RcloneSharedDestination : public RcloneResume {
protected:
    void SetUp() override {
        become_subreaper();
        for (int i = 0; i < 50; ++i)
            sb.write("src/docs/small/" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
        // 8 MiB at 0.5 MB/s: about 16 s, so that the first backup is still
        // under way while the other HOME's prune and run start, even on a
        // loaded machine under a sanitizer.
        big = random_bytes(8 << 20, 7);
        sb.write("src/docs/big.bin", big);
        dest = sb.path("backups");
        fs::create_directories(dest);
        fs::create_directories(sb.path("home2"));
        const std::string toml = "notify = false\n\n" + block(dest);
        const std::string retention = "\n[target.retention]\nkeep_last = 5\n";
        sb.write("cfg/quorvel.toml", toml + "bwlimit = \"512K\"\n" + retention);
        sb.write("cfg2/quorvel.toml", toml + retention);
    }
    [[nodiscard]] quorvel::platform::EnvAdditions second_home() const { return {{"HOME", sb.path("home2")}}; }
    // Waits until the big file is on its way into the snapshot.
    [[nodiscard]] bool wait_for_big_file(BackgroundRun& run) const {
        for (int i = 0; i < 3000 && !run.finished(); ++i) {
            if (!find_named(dest, "big.bin").empty()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // The snapshot names beside the markers.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dest + "/nas")) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string big;
    std::string dest;
};

}  // namespace

// While a backup copies, a prune and a run of the same target from another
// HOME leave its snapshot and marker alone (each says so); the run makes a
// snapshot of its own and the first backup still completes a full one.
TEST_F(RcloneSharedDestination, AnotherHomesPruneAndRunLeaveARunningBackupAlone) {
    BackgroundRun first;
    ASSERT_TRUE(first.start(sb, "first", {"-c", "cfg/quorvel.toml", "run"}, {{"QUORVEL_LEASE_SECONDS", "1"}}));
    ASSERT_TRUE(wait_for_big_file(first)) << "the transfer never got half-way";
    ASSERT_EQ(markers(dest), 1u);
    const std::string running = names().front();

    const RunResult pruned = sb.run({"-c", "cfg2/quorvel.toml", "prune"}, second_home());
    EXPECT_EQ(pruned.code, 0) << pruned.out << pruned.err;
    EXPECT_NE(pruned.out.find("  left " + running + " alone: a backup from "), std::string::npos) << pruned.out;
    EXPECT_EQ(pruned.out.find("kept interrupted backup"), std::string::npos) << pruned.out;
    EXPECT_TRUE(fs::is_directory(dest + "/nas/" + running));

    const RunResult second = sb.run({"-c", "cfg2/quorvel.toml", "run"}, second_home());
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("  left " + running + " alone: a backup from "), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("resuming"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("interrupted snapshot(s)"), std::string::npos) << second.out;

    const Ended ended = first.wait();
    ASSERT_TRUE(ended.exited);
    ASSERT_EQ(ended.code, 0) << ended.out << ended.err;
    const std::string made_first = completed_snapshot(ended.out);
    const std::string made_second = completed_snapshot(second.out);
    EXPECT_EQ(made_first, running);
    for (const std::string& made : {made_first, made_second}) {
        EXPECT_EQ(sb.read(dest + "/nas/" + made + "/docs/big.bin"), big) << made;
        EXPECT_EQ(tree(dest + "/nas/" + made + "/docs").size(), 52u) << made;
    }
    std::vector<std::string> expected = {made_first, made_second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

// A backup killed outright leaves its lease in its marker: its dead process
// frees the snapshot at once for the next run on this machine, which resumes
// it. A marker of another machine counts until its lease expires: fresh, its
// snapshot is left alone; past its time, it is removed like any left-over.
TEST_F(RcloneSharedDestination, KilledRunsLeaseIsTakenOverOtherMachinesOnlyOnceExpired) {
    BackgroundRun killed;
    ASSERT_TRUE(killed.start(sb, "killed", {"-c", "cfg/quorvel.toml", "run"}));
    ASSERT_TRUE(wait_for_big_file(killed)) << "the transfer never got half-way";
    killed.signal_group(SIGKILL);
    killed.wait();
    ASSERT_TRUE(killed.wait_group_empty(10s));
    const std::string interrupted = names().front();
    const std::string lease = sb.read(dest + "/nas/" + interrupted + ".incomplete");
    EXPECT_NE(lease.find(" pid=" + std::to_string(killed.pid()) + " "), std::string::npos) << lease;

    const auto plant = [&](const std::string& name, const std::string& renewed) {
        sb.write(dest + "/nas/" + name + "/docs/x.txt", "x");
        sb.write(dest + "/nas/" + name + ".incomplete",
                 "quorvel-lease 1 run=feed host=othermachine user=backup pid=1 boot=b pidns=- renewed=" + renewed +
                     " valid=900\n");
    };
    plant("2020-01-02T00-00-00",
          date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    plant("2020-01-01T00-00-00", "2020-01-01T00:00:00Z");

    const RunResult r = sb.run({"-c", "cfg2/quorvel.toml", "run"}, second_home());
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  resuming interrupted snapshot " + interrupted), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  left 2020-01-02T00-00-00 alone: a backup from backup@othermachine is writing it"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  removed 1 interrupted snapshot(s)"), std::string::npos) << r.out;
    const std::string made = completed_snapshot(r.out);
    EXPECT_EQ(names(), (std::vector<std::string>{"2020-01-02T00-00-00", "2020-01-02T00-00-00.incomplete", made}));
    EXPECT_EQ(sb.read(dest + "/nas/" + made + "/docs/big.bin"), big);
    EXPECT_EQ(tree(dest + "/nas/" + made + "/docs").size(), 52u);
}
