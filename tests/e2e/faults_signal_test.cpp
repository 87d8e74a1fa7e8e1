// SIGINT, SIGTERM and SIGHUP while rsync (real sshd) or rclone (local) is in
// the middle of a transfer of a configured target that already has a
// snapshot: the child stops too, nothing is finalised, the lock is released,
// the exit status is 128 + the signal, the history records a failure, and the
// target after it is not started. The next run cleans up what was left.
//
// The signal goes to quorvel alone (as from `kill` or a service manager that
// signals the main process; quorvel must pass it on to its child), or to its
// whole process group (as Ctrl-C in a terminal does).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

#include "snapshots/naming.hpp"
#include "support/backends.hpp"
#include "support/background_run.hpp"
#include "support/fault_fixtures.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Case {
    BackendKind kind;
    int sig;
    bool to_group;
    const char* label;
};

// The label alone: the struct's bytes hold a pointer, which differs between runs.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.label;
}

constexpr std::size_t k_big_bytes = 6u << 20;

class StoppedBackup : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        become_subreaper();
        sb.write("src/docs/a.txt", "alpha\n");
        sb.write("src/docs/sub/b.txt", "bravo\n");
        backend = std::make_unique<TestBackend>(sb, GetParam().kind);
        QUORVEL_REQUIRE_BACKEND(*backend);
        fs::create_directories(sb.path("backups"));
        // The target under test, slowed down so that a signal finds it
        // transferring, and a second target that must never start.
        const TestBackend later(sb, BackendKind::Local);
        sb.write("cfg/quorvel.toml", "notify = false\n\n" +
                                         backend->target_block("nas", {sb.path("src/docs")}, "bwlimit = \"1M\"\n") +
                                         "\n" + later.target_block("later", {sb.path("src/docs")}));
    }

    [[nodiscard]] bool ssh() const { return backend->ssh(); }
    [[nodiscard]] std::string base() const { return backend->dest_on_disk() + "/nas"; }

    [[nodiscard]] RunResult quorvel(const std::vector<std::string>& args) const {
        std::vector<std::string> all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return sb.run(all);
    }

    [[nodiscard]] std::vector<std::string> listed() const {
        const RunResult r = quorvel({"list", "--target", "nas"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        return listed_names(r.out);
    }

    [[nodiscard]] std::vector<nlohmann::json> history() const {
        std::vector<nlohmann::json> out;
        for (const auto& line : lines(sb.read("cfg/history.jsonl"))) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    // Entries of the target's folder other than complete snapshots and `latest`.
    [[nodiscard]] std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base(), ec)) {
            const std::string name = e.path().filename().string();
            if (!snapshots::is_snapshot_name(name) && name != "latest") out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Paths below the target's folder whose name mentions the big file: the
    // partial file of a transfer in progress (rsync's temporary file, rclone's
    // file being written).
    [[nodiscard]] std::vector<fs::path> big_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(base(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file() && it->path().filename().string().find("big.bin") != std::string::npos)
                out.push_back(it->path());
        }
        return out;
    }

    // A first good backup gives the target a snapshot and a history line.
    std::vector<std::string> first_backup() {
        const RunResult first = quorvel({"run", "--target", "nas"});
        EXPECT_EQ(first.code, 0) << first.out << first.err;
        const std::vector<std::string> names = listed();
        EXPECT_EQ(names.size(), 1u);
        std::error_code ec;
        if (ssh() && !names.empty()) EXPECT_EQ(fs::read_symlink(base() + "/latest", ec).string(), names[0]);
        if (names.size() != 1) ADD_FAILURE() << "no first snapshot";
        return names;
    }

    // What a stopped run must have left: its status and messages, the same
    // snapshots and `latest`, its work folder or marker, a failure in the
    // history, and the second target not started.
    void expect_stopped(const Ended& ended, int sig, const std::vector<std::string>& before) {
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal;
        EXPECT_EQ(ended.code, 128 + sig) << ended.out << ended.err;
        const std::string reason = "stopped by signal " + std::to_string(sig) + " — the snapshot was not finalized";
        EXPECT_NE(ended.err.find("  " + reason + "\n"), std::string::npos) << ended.err;
        EXPECT_TRUE(ended.err.ends_with("\nerror: 1 target(s) failed\n")) << ended.err;
        EXPECT_EQ(ended.out.find("== later"), std::string::npos) << ended.out;
        EXPECT_EQ(ended.out.find(" complete"), std::string::npos) << ended.out;

        EXPECT_EQ(listed(), before);
        std::error_code ec;
        if (ssh()) EXPECT_EQ(fs::read_symlink(base() + "/latest", ec).string(), before[0]);
        const auto left = leftovers();
        ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
        EXPECT_TRUE(ssh() ? left[0].starts_with(".incomplete-") : left[0].ends_with(".incomplete")) << left[0];

        const auto entries = history();
        ASSERT_EQ(entries.size(), 2u) << sb.read("cfg/history.jsonl");
        EXPECT_EQ(entries[0]["ok"], true);
        EXPECT_EQ(entries[1]["op"], "backup");
        EXPECT_EQ(entries[1]["target"], "nas");
        EXPECT_EQ(entries[1]["ok"], false);
        EXPECT_EQ(entries[1]["detail"], reason);
    }

    // The lock was released: the next run takes it, backs up and removes
    // what the stopped one left.
    void expect_next_run_cleans_up(const std::vector<std::string>& before) {
        const RunResult next = quorvel({"run", "--target", "nas"});
        ASSERT_EQ(next.code, 0) << next.out << next.err;
        EXPECT_EQ(next.err.find("busy"), std::string::npos) << next.err;
        const auto after = listed();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[1], before[0]);
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
        std::error_code ec;
        std::vector<std::string> on_disk;
        for (const auto& e : fs::directory_iterator(base(), ec)) {
            if (snapshots::is_snapshot_name(e.path().filename().string()))
                on_disk.push_back(e.path().filename().string());
        }
        std::sort(on_disk.begin(), on_disk.end(), std::greater<>());
        EXPECT_EQ(on_disk, after);
        if (ssh()) EXPECT_EQ(fs::read_symlink(base() + "/latest", ec).string(), after[0]);
        EXPECT_EQ(read_tree(base() + "/" + after[0] + "/docs"),
                  (FileTree{{"a.txt", "alpha\n"}, {"sub/b.txt", "bravo\n"}}));
    }

    Sandbox sb;
    std::unique_ptr<TestBackend> backend;
};

TEST_P(StoppedBackup, StopsTheChildFinalisesNothingAndReleasesTheLock) {
    const Case c = GetParam();
    const std::vector<std::string> before = first_backup();
    if (HasFatalFailure()) return;

    // A file that takes seconds to send at the configured rate.
    std::string big(k_big_bytes, '\0');
    std::mt19937 gen(11);
    for (auto& ch : big) ch = static_cast<char>(gen());
    sb.write("src/docs/big.bin", big);

    BackgroundRun run;
    ASSERT_TRUE(run.start(sb, "stopped", {"-c", "cfg/quorvel.toml", "run"}));
    const std::string child = ssh() ? "rsync" : "rclone";
    bool transferring = false;
    for (int i = 0; i < 3000 && !transferring && !run.finished(); ++i) {
        const auto kids = run.children();
        const bool child_runs = std::any_of(kids.begin(), kids.end(), [&](const auto& k) { return k.second == child; });
        transferring = child_runs && !big_files().empty();
        if (!transferring) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(transferring) << "the transfer never started";
    if (c.to_group) {
        run.signal_group(c.sig);
    } else {
        run.signal(c.sig);
    }
    const Ended ended = run.wait();
    // The child ended with quorvel, and so did everything it started.
    EXPECT_TRUE(run.wait_group_empty(10s)) << "processes of the stopped run are still running";
    // The transfer was cut short: the big file is nowhere whole. The server's
    // rsync may still be removing its temporary copy; a file gone between the
    // listing and the size is not whole either.
    for (const auto& p : big_files()) {
        std::error_code ec;
        const auto size = fs::file_size(p, ec);
        if (!ec) EXPECT_LT(size, k_big_bytes) << p;
    }

    expect_stopped(ended, c.sig, before);
    fs::remove(sb.path("src/docs/big.bin"));
    expect_next_run_cleans_up(before);
}

// The signal arrives just as the child finishes its work and exits 0 (here
// made certain: a stand-in runs the real program to its end, then signals
// quorvel and ignores the signal passed on to it). The step after it (the
// finalisation of an rsync transfer, the next rclone step and the removal of
// the marker) must not run: the user asked to stop.
class StoppedAsTheChildFinishes : public StoppedBackup {};

TEST_P(StoppedAsTheChildFinishes, FinalisesNothing) {
    const Case c = GetParam();
    const std::vector<std::string> before = first_backup();
    if (HasFatalFailure()) return;

    const std::string real = ssh() ? "/usr/bin/rsync" : "/usr/bin/rclone";
    const std::string when = ssh() ? "true" : "[ \"$1\" = copy ]";
    sb.add_tool(ssh() ? "rsync" : "rclone", "#!/bin/sh\ntrap '' INT TERM HUP\n" + real + " \"$@\"\nrc=$?\nif " + when +
                                                "; then kill -" + std::to_string(c.sig) +
                                                " $PPID; sleep 0.2; fi\nexit $rc\n");
    BackgroundRun run;
    ASSERT_TRUE(run.start(sb, "stopped", {"-c", "cfg/quorvel.toml", "run"}));
    const Ended ended = run.wait();
    EXPECT_TRUE(run.wait_group_empty(10s));
    fs::remove(sb.bin_dir() + (ssh() ? "/rsync" : "/rclone"));

    expect_stopped(ended, c.sig, before);
    expect_next_run_cleans_up(before);
}

INSTANTIATE_TEST_SUITE_P(Faults, StoppedBackup,
                         ::testing::Values(Case{BackendKind::SshKey, SIGINT, false, "SshSigint"},
                                           Case{BackendKind::SshKey, SIGTERM, false, "SshSigterm"},
                                           Case{BackendKind::SshKey, SIGINT, true, "SshCtrlC"},
                                           Case{BackendKind::Local, SIGINT, false, "RcloneSigint"},
                                           Case{BackendKind::Local, SIGTERM, false, "RcloneSigterm"},
                                           Case{BackendKind::Local, SIGHUP, true, "RcloneHangupToGroup"}),
                         [](const auto& info) { return std::string(info.param.label); });
INSTANTIATE_TEST_SUITE_P(Faults, StoppedAsTheChildFinishes,
                         ::testing::Values(Case{BackendKind::SshKey, SIGTERM, false, "Ssh"},
                                           Case{BackendKind::Local, SIGINT, false, "Rclone"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quorvel::test
