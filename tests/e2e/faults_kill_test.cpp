// SIGKILL at random points of a backup, for an ssh target (real sshd, rsync,
// ssh) and for a local rclone target (real rclone). After every kill the
// destination must hold only complete snapshots as far as `list` can tell,
// `latest` (ssh) must name a complete snapshot, and the next run must succeed
// and remove what the killed one left behind.
//
// The target has a retention policy (keep_last 3), so kills also land in the
// prune that follows a good backup. The delays are random within the shortest
// backup measured so far (every run that ends on its own is measured), so most
// attempts are killed however fast or slow this machine is today; the seed is
// printed and QUORVEL_TEST_SEED replays it.
//
// What happens to the children of the killed program: quorvel is started in a
// process group of its own and each kill is one of two kinds, chosen at
// random:
//  - the whole group at once (as when a service manager stops the unit or the
//    machine loses power): quorvel and its rsync/rclone/ssh children die
//    together;
//  - quorvel alone (as with `kill -9 PID`): its running child is orphaned and
//    finishes its step on its own. The test waits until no process of the
//    group is left before it looks at the destination or starts the next
//    run. It must: the target lock is an open file of quorvel's alone
//    (close-on-exec), so an orphan holds no lock, and a next run racing it
//    could clean up a work folder or snapshot the orphan is still writing.
// Either way the server side (sshd's session processes) is also waited for.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "snapshots/naming.hpp"
#include "support/backends.hpp"
#include "support/background_run.hpp"
#include "support/fault_fixtures.hpp"
#include "support/loopback.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int k_kills_wanted = 20;
constexpr int k_max_attempts = 45;
constexpr std::size_t k_keep_last = 3;

// The step a killed run had reached, from the last recognisable line of its output.
std::string phase_of(const std::string& out) {
    static const std::vector<std::pair<std::string, std::string>> k_marks = {
        {"== ", "started"},          {"$ rsync ", "rsync"},          {"Total bytes received", "finalize"},
        {"  marker ", "marker"},  // "  marker {path} written", before the copies
        {"$ rclone copy ", "copy"},  {"$ rclone copyto ", "copyto"}, {"snapshot ", "prune/report"},
        {"  prune", "prune/report"},
    };
    std::string phase = "before output";
    for (const auto& line : lines(out)) {
        for (const auto& [prefix, name] : k_marks) {
            if (line.starts_with(prefix)) phase = line.ends_with(".incomplete removed") ? "unmark" : name;
        }
    }
    return phase;
}

class KilledBackup : public BackendTest {
protected:
    void SetUp() override {
        become_subreaper();
        start_backend();
        QUORVEL_REQUIRE_BACKEND(*backend);
        if (ssh()) {
            // The server's listening process: this test's child whose command line names its folder.
            for (const int pid : child_pids(::getpid())) {
                if (read_text_file("/proc/" + std::to_string(pid) + "/cmdline").find(backend->ssh_server().dir()) !=
                    std::string::npos)
                    sshd_pid = pid;
            }
            ASSERT_GT(sshd_pid, 0);
        } else {
            fs::create_directories(sb.path("backups"));
        }
        write_config();
    }

    [[nodiscard]] bool ssh() const { return backend->ssh(); }
    [[nodiscard]] std::string base() const { return backend->dest_on_disk() + "/nas"; }

    void write_config() const {
        std::vector<std::string> sources = {sb.path("src/docs")};
        if (!ssh()) sources.push_back(sb.path("src/notes.txt"));
        sb.write("cfg/quorvel.toml", "notify = false\n\n" + backend->target_block("nas", sources) +
                                         "\n[target.retention]\nkeep_last = " + std::to_string(k_keep_last) + "\n");
    }

    void write_version(int v) {
        sources.write_version(v);
        if (!ssh()) sb.write("src/notes.txt", "notes " + std::to_string(v) + "\n");
        version = v;
    }

    // What a complete snapshot of version v holds, below its folder.
    [[nodiscard]] FileTree expected_snapshot(int v) const {
        FileTree t;
        for (const auto& [rel, text] : sources.expected(v)) t["docs/" + rel] = text;
        if (!ssh()) t["notes.txt"] = "notes " + std::to_string(v) + "\n";
        return t;
    }

    // Holds every run's start in a later second than the one before. Snapshot
    // names have a resolution of one second; a finished ssh run waits out its
    // second under the lock, but a killed one does not, and a run started in
    // the same second as a killed one whose finalisation had already renamed
    // its work folder finds the name taken and fails (refusing, rightly, to
    // move its work folder into the existing snapshot).
    void next_second() {
        while (std::time(nullptr) == last_start) std::this_thread::sleep_for(20ms);
        last_start = std::time(nullptr);
    }

    [[nodiscard]] std::vector<std::string> run_args() const { return {"-c", "cfg/quorvel.toml", "run"}; }

    // Waits until no session on the server runs a command any more (the
    // server side of a killed transfer ends on its own once its client is
    // gone). The connection a killed run shared may stay open, idle, until the
    // next run ends it: its sshd processes run no command.
    void wait_server_idle() const {
        if (!ssh()) return;
        const auto commands = [this] {
            auto names = descendant_names(sshd_pid);
            std::erase_if(names, [](const std::string& n) { return n == "sshd"; });
            return names;
        };
        for (int i = 0; i < 2000 && !commands().empty(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(commands().empty()) << "commands of sessions still running: " << testing::PrintToString(commands());
    }

    // Keeps the shortest length of a whole run, the range of the kill delays.
    void measured(std::chrono::steady_clock::time_point begun) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        if (shortest.count() == 0 || took < shortest) shortest = took;
    }

    // A run that nobody kills: it must succeed.
    void full_run(const std::string& why) {
        next_second();
        const auto begun = std::chrono::steady_clock::now();
        const RunResult r = sb.run(run_args());
        measured(begun);
        ASSERT_EQ(r.code, 0) << why << "\n" << r.out << r.err;
        wait_server_idle();
        check_destination(true, why);
    }

    // The destination as `list` sees it and as it lies on disk.
    void check_destination(bool after_success, const std::string& why) {
        SCOPED_TRACE(why);
        const RunResult listed = sb.run({"-c", "cfg/quorvel.toml", "list", "--target", "nas"});
        ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
        const std::vector<std::string> names = listed_names(listed.out);

        // On disk: snapshot folders, work folders / markers, and `latest`.
        std::vector<std::string> complete, leftovers;
        std::vector<std::string> markers;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.ends_with(".incomplete")) markers.push_back(name.substr(0, name.size() - 11));
        }
        for (const auto& e : fs::directory_iterator(base(), ec)) {
            const std::string name = e.path().filename().string();
            if (name == "latest" && ssh()) continue;
            if (snapshots::is_snapshot_name(name) && e.is_directory() &&
                std::find(markers.begin(), markers.end(), name) == markers.end()) {
                complete.push_back(name);
            } else {
                leftovers.push_back(name);
            }
        }
        std::sort(complete.begin(), complete.end(), std::greater<>());
        // `list` shows exactly the complete snapshots, newest first.
        EXPECT_EQ(names, complete) << listed.out;

        // Each of them holds a whole version of the sources.
        for (const auto& name : names) {
            const FileTree copy = read_tree(base() + "/" + name);
            const auto docs = copy.find("docs/stamp.txt");
            const int v = docs == copy.end() ? -1 : VersionedSources::version_of({{"stamp.txt", docs->second}});
            ASSERT_GE(v, 0) << name << " has no stamp";
            EXPECT_LE(v, version);
            EXPECT_TRUE(copy == expected_snapshot(v)) << "snapshot " << name << " is not a whole copy of version " << v;
        }

        if (ssh() && !names.empty()) {
            // `latest` names one of the complete snapshots.
            const std::string latest = fs::read_symlink(base() + "/latest", ec).string();
            EXPECT_NE(std::find(names.begin(), names.end(), latest), names.end()) << "latest -> '" << latest << "'";
        }

        if (after_success) {
            // The good run removed everything the killed ones left, and kept
            // the newest snapshots only.
            EXPECT_TRUE(leftovers.empty()) << "left over: " << ::testing::PrintToString(leftovers);
            ASSERT_FALSE(names.empty());
            EXPECT_LE(names.size(), k_keep_last);
            EXPECT_EQ(VersionedSources::version_of(
                          {{"stamp.txt", read_tree(base() + "/" + names.front())["docs/stamp.txt"]}}),
                      version);
            if (ssh()) EXPECT_EQ(fs::read_symlink(base() + "/latest", ec).string(), names.front());
        }
    }

    int sshd_pid = -1;
    VersionedSources sources{sb, "src/docs", 48, 2u << 20};
    int version = 0;
    std::time_t last_start = 0;
    std::chrono::milliseconds shortest{0};
};

TEST_P(KilledBackup, NeverListsAnIncompleteSnapshotAndTheNextRunCleansUp) {
    SeededRandom random(ssh() ? "KilledBackup/ssh" : "KilledBackup/rclone");

    // Two good runs give a history and the length of one backup.
    for (int v = 1; v <= 2; ++v) {
        write_version(v);
        full_run("initial run " + std::to_string(v));
        if (HasFatalFailure()) return;
    }

    int kills = 0, attempts = 0, group_kills = 0;
    std::map<std::string, int> phases;
    while (kills < k_kills_wanted && attempts < k_max_attempts) {
        ++attempts;
        write_version(version + 1);
        const bool whole_group = random.coin();
        const auto delay = std::chrono::milliseconds(random.between(0, shortest.count()));
        const std::string why = "attempt " + std::to_string(attempts) + ", seed " + std::to_string(random.seed()) +
                                ", delay " + std::to_string(delay.count()) + " ms, " +
                                (whole_group ? "group" : "quorvel alone");
        SCOPED_TRACE(why);

        next_second();
        const auto begun = std::chrono::steady_clock::now();
        BackgroundRun run;
        ASSERT_TRUE(run.start(sb, "attempt-" + std::to_string(attempts), run_args()));
        std::this_thread::sleep_for(delay);
        if (whole_group) {
            run.signal_group(SIGKILL);
        } else {
            run.signal(SIGKILL);
        }
        const Ended ended = run.wait();
        // Children of a lone kill finish their step; a group kill leaves none.
        ASSERT_TRUE(run.wait_group_empty(60s)) << "children of the killed run did not end";
        wait_server_idle();

        if (ended.exited) {
            // Finished before the kill: a good run like any other.
            measured(begun);
            ASSERT_EQ(ended.code, 0) << ended.out << ended.err;
            check_destination(true, why + " (not killed)");
        } else {
            ASSERT_EQ(ended.signal, SIGKILL);
            ++kills;
            group_kills += whole_group ? 1 : 0;
            ++phases[phase_of(ended.out)];
            check_destination(false, why);
            // One kill in three is followed by a good run; otherwise the next
            // attempt starts over what this one left (several leftovers).
            if (random.between(0, 2) == 0) full_run(why + ", next run");
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(kills, k_kills_wanted) << "only " << kills << " of " << attempts << " runs were killed before their end";

    write_version(version + 1);
    full_run("final run");

    std::string summary;
    for (const auto& [phase, count] : phases) summary += " " + phase + "=" + std::to_string(count);
    std::printf("[ kills    ] %d of %d runs killed (%d as a group); killed during:%s\n", kills, attempts, group_kills,
                summary.c_str());
}

// The kill that the random test above first caught, made certain: the
// program dies while rclone purges an old snapshot in a prune. A purge is not
// atomic; the half-deleted snapshot must not list as complete afterwards, and
// the next prune finishes the job. The stand-in for rclone deletes one file of
// the snapshot and kills quorvel, as a kill in the middle of the real purge
// would leave it. The folder is named as rclone's ":local:" remote, so that
// every step goes through rclone (a plain local path is purged in-process).
TEST(KilledPrune, HalfDeletedSnapshotIsHiddenAndRemovedNextTime) {
    Sandbox sb;
    sb.write("src/docs/a.txt", "alpha\n");
    const std::string root = sb.path("backups/nas");
    for (const char* name : {"2020-01-01T00-00-00", "2020-01-02T00-00-00"}) {
        sb.write(root + "/" + name + "/docs/a.txt", "alpha\n");
        sb.write(root + "/" + name + "/docs/b.txt", "bravo\n");
    }
    sb.write("cfg/quorvel.toml", "[[target]]\nname = \"nas\"\nbackend = \"rclone\"\nhost = \"\"\ndest = " +
                                     toml_string(":local:" + sb.path("backups")) + "\nsources = [" +
                                     toml_string(sb.path("src/docs")) + "]\n\n[target.retention]\nkeep_last = 1\n");
    sb.add_tool(
        "rclone",
        "#!/bin/sh\nif [ \"$1\" = purge ]; then rm -f \"${2#:local:}/docs/a.txt\"; kill -KILL $PPID; exit 1; fi\n"
        "exec /usr/bin/rclone \"$@\"\n");
    const RunResult killed = sb.run({"-c", "cfg/quorvel.toml", "prune"});
    ASSERT_EQ(killed.code, -1) << killed.out << killed.err;
    ASSERT_FALSE(fs::exists(root + "/2020-01-01T00-00-00/docs/a.txt"));
    fs::remove(sb.bin_dir() + "/rclone");

    const RunResult listed = sb.run({"-c", "cfg/quorvel.toml", "list", "--target", "nas"});
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed_names(listed.out), std::vector<std::string>{"2020-01-02T00-00-00"}) << listed.out;

    const RunResult again = sb.run({"-c", "cfg/quorvel.toml", "prune"});
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("  prune: removed 1 interrupted snapshot(s)\n"), std::string::npos) << again.out;
    EXPECT_EQ(read_tree(root),
              (FileTree{{"2020-01-02T00-00-00/docs/a.txt", "alpha\n"}, {"2020-01-02T00-00-00/docs/b.txt", "bravo\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledBackup,
                         ::testing::Values(BackendCase{BackendKind::SshKey, "Ssh"},
                                           BackendCase{BackendKind::Local, "RcloneLocal"}),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test
