// `list`, `check`, `prune` and retention inside `run` for an ssh target,
// against the real sshd on loopback with real ssh and rsync. The server's
// files are on this machine: the tests lay out and inspect destinations
// directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/text.hpp"
#include "services/lock.hpp"
#include "snapshots/naming.hpp"
#include "support/scoped_env.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The worked example of the retention rules: with keep_last 1 and two each of
// days, weeks and months, the second, third and fifth of these stay.
const Lines k_made_up = {"2025-03-10T09-00-00", "2025-03-09T21-00-00", "2025-03-09T09-00-00",
                         "2025-03-02T09-00-00", "2025-02-27T09-00-00", "2025-01-15T09-00-00"};
const Lines k_made_up_kept = {"2025-02-27T09-00-00", "2025-03-09T21-00-00", "2025-03-10T09-00-00"};
const std::string k_worked_policy =
    "[target.retention]\nkeep_last = 1\nkeep_daily = 2\nkeep_weekly = 2\nkeep_monthly = 2\n";

class SnapshotCommands : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sb.write("src/docs/a.txt", "alpha\n");
        sb.write("src/docs/b.txt", "bravo\n");
        server.make_dest(dest());
    }

    [[nodiscard]] std::string dest() const { return sb.path("remote"); }
    [[nodiscard]] std::string base() const { return dest() + "/nas"; }
    [[nodiscard]] std::string label() const { return SshServer::user() + "@127.0.0.1"; }

    // One [[target]] block for the test server; `extra` adds keys and tables.
    [[nodiscard]] std::string target(const std::string& name, const std::string& target_dest,
                                     const std::string& extra = "", const std::string& key = "") const {
        return "[[target]]\nname = \"" + name + "\"\nhost = \"127.0.0.1\"\nuser = \"" + SshServer::user() +
               "\"\nport = " + server.port_text() + "\nkey = \"" + (key.empty() ? server.key_path() : key) +
               "\"\ndest = \"" + target_dest + "\"\nsources = [\"" + sb.path("src/docs") + "\"]\n" + extra + "\n";
    }
    void write_config(const std::string& toml) const { sb.write("cfg/quorvel.toml", toml); }

    [[nodiscard]] RunResult quorvel(const Lines& args) const {
        Lines all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return sb.run(all);
    }

    // Runs a backup and waits until the clock has moved past its snapshot's
    // second, so that the next backup gets a name of its own.
    std::string backup() const {
        const RunResult r = quorvel({"run", "-t", "nas"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const std::string name = snapshot_of(r.out);
        while (snapshots::snapshot_timestamp() <= name) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return name;
    }

    static std::string snapshot_of(const std::string& out) {
        const std::string head = "\nsnapshot ";
        const auto at = out.find(head);
        return at == std::string::npos ? std::string() : out.substr(at + head.size(), 19);
    }

    // Creates snapshot-like folders (with a file each) as the test account, so
    // that the account can delete them like its own.
    void lay_out(const Lines& folders) const {
        std::string command = "set -e";
        for (const auto& f : folders)
            command += " && mkdir -p '" + base() + "/" + f + "' && echo x > '" + base() + "/" + f + "/f'";
        const RunResult r = server.remote(command);
        ASSERT_EQ(r.code, 0) << r.err;
    }

    [[nodiscard]] Lines entries(const std::string& folder) const {
        Lines out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    [[nodiscard]] std::vector<nlohmann::json> history() const {
        std::vector<nlohmann::json> out;
        for (const auto& line : text::split_lines(sb.read("cfg/history.jsonl")))
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

    // Remote commands given to ssh, one per invocation (the last argument);
    // `ssh -G` (which only prints ssh's settings) runs none.
    [[nodiscard]] Lines remote_commands() const {
        Lines out;
        std::string last;
        bool settings = false;
        for (const auto& line : text::split_lines(sb.read(ssh_argv_log(sb)))) {
            if (line == "--") {
                if (!settings) out.push_back(last);
                settings = false;
            } else {
                // Settings queries and the requests that end a shared
                // connection run nothing on the server.
                settings = settings || line == "-G" || line == "-O";
                last = line;
            }
        }
        return out;
    }
};

TEST_F(SnapshotCommands, ListShowsCompleteSnapshotsNewestFirst) {
    write_config(target("nas", dest()));
    Lines made;
    for (int i = 0; i < 3; ++i) made.push_back(backup());
    // Neither a work folder, `latest`, nor other entries are snapshots.
    lay_out({".incomplete-2030-01-01T00-00-00", "notes", "2025-02-30T10-00-00"});

    const RunResult r = quorvel({"list", "-t", "nas"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Snapshots for nas (" + label() + "):\n  " + made[2] + "\n  " + made[1] + "\n  " + made[0] +
                         "\n\n3 snapshot(s)\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(SnapshotCommands, ListWithoutSnapshotsAndItsErrors) {
    write_config(target("nas", dest()) + target("fresh", sb.path("remote/nowhere")));
    lay_out({".incomplete-2030-01-01T00-00-00"});

    RunResult r = quorvel({"list", "-t", "nas"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Snapshots for nas (" + label() + "):\n  (none)\n\n0 snapshot(s)\n");

    // No folder for the target yet: no snapshots.
    r = quorvel({"list", "-t", "fresh"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Snapshots for fresh (" + label() + "):\n  (none)\n\n0 snapshot(s)\n");
    EXPECT_EQ(r.err, "");

    r = quorvel({"list", "-t", "other"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: no target named 'other' (targets: nas, fresh)\n");
}

TEST_F(SnapshotCommands, CheckComparesContentNotTimes) {
    write_config(target("nas", dest()));
    const std::string snapshot = backup();

    RunResult r = quorvel({"check"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "== nas — verifying snapshot " + snapshot +
                         " ==\n  ✓ verified — the snapshot matches the current sources\n");

    // Same size, same modification time, different content; plus a new file
    // and a new empty folder (which is not a difference).
    const std::string a = sb.path("src/docs/a.txt");
    const auto mtime = fs::last_write_time(a);
    sb.write("src/docs/a.txt", "ALPHA\n");
    fs::last_write_time(a, mtime);
    sb.write("src/docs/new.txt", "new\n");
    sb.write("src/docs/my notes.txt", "a name with a space\n");
    fs::create_directories(sb.path("src/docs/empty"));

    r = quorvel({"check", "-t", "nas"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(
        r.out,
        "== nas — verifying snapshot " + snapshot +
            " ==\n    differs: docs/a.txt\n    differs: docs/my notes.txt\n    differs: docs/new.txt\n  ⚠ 3 path(s) "
            "differ from the "
            "current sources (expected if the sources changed since this snapshot was made)\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(SnapshotCommands, CheckCountsTargetsThatCannotBeVerified) {
    sb.write("other_key", "not a key\n", 0600);
    write_config(target("nas", dest()) + target("empty", dest()) + target("broken", dest(), "", sb.path("other_key")));
    const std::string snapshot = backup();

    // Without --snapshot: the target without snapshots is no failure.
    server.make_dest(dest() + "/empty");
    RunResult r = quorvel({"check", "-t", "empty"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "== empty ==\n  no snapshots to verify\n");

    // With --snapshot every target is compared against that name, looked up
    // first: a target without it, and one whose snapshots cannot be listed
    // (a login that fails), are counted; the next target still runs.
    r = quorvel({"check", "--snapshot", snapshot});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "== nas — verifying snapshot " + snapshot +
                         " ==\n  ✓ verified — the snapshot matches the current sources\n== empty ==\n== broken ==\n");
    const Lines err = text::split_lines(r.err);
    ASSERT_GE(err.size(), 3u) << r.err;
    EXPECT_EQ(err[0], "  no snapshot " + snapshot + " on target 'empty'");
    EXPECT_TRUE(err[1].starts_with("  ssh failed (exit 255): ")) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(err.back(), "error: 2 target(s) could not be verified");

    // A listing error ends the command at once.
    fs::create_directories(dest() + "/locked");
    fs::permissions(dest() + "/locked", fs::perms::owner_all);
    write_config(target("gone", dest() + "/locked") + target("nas", dest()));
    r = quorvel({"check"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: ssh failed (exit 1): " + dest() +
                         "/locked: permission denied (the ssh user cannot look inside it)\n");
}

TEST_F(SnapshotCommands, PruneDeletesWhatThePolicySaysWithOneRemoteCommand) {
    write_config(target("nas", dest(), k_worked_policy));
    lay_out(k_made_up);
    lay_out({".incomplete-2025-03-10T12-00-00", ".incomplete-2025-03-11T00-00-00", "notes"});

    // Dry run: the plan, and nothing touched, not even the work folders.
    RunResult r = quorvel({"prune", "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string header = "== nas (" + label() + ") ==\n";
    const std::string plan =
        "  prune: deleting 3 of 6 snapshot(s), keeping 3\n    - 2025-03-09T09-00-00\n    - "
        "2025-03-02T09-00-00\n    - 2025-01-15T09-00-00\n";
    EXPECT_EQ(r.out, header + plan + "  (dry-run: nothing deleted)\n");
    Lines all = k_made_up;
    all.insert(all.end(), {".incomplete-2025-03-10T12-00-00", ".incomplete-2025-03-11T00-00-00", "notes"});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(entries(base()), all);
    EXPECT_FALSE(fs::exists(sb.path("cfg/history.jsonl")));

    fs::remove(ssh_argv_log(sb));
    r = quorvel({"prune", "-t", "nas"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The newest work folder is the next run's to resume; the older one goes.
    EXPECT_EQ(r.out, header +
                         "  prune: kept interrupted backup .incomplete-2025-03-11T00-00-00 for the next run to "
                         "resume\n" +
                         plan + "  prune: done\n");
    EXPECT_EQ(r.err, "");
    Lines kept = k_made_up_kept;
    kept.insert(kept.end(), {".incomplete-2025-03-11T00-00-00", "notes"});
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(base()), kept);

    const Lines commands = remote_commands();
    // The work folders and their leases listed, the older one removed (while
    // its lease is still as listed), the snapshots listed, the deletion.
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_TRUE(commands[0].starts_with("b='" + base() + "'; if [ -d \"$b\" ] && {")) << commands[0];
    EXPECT_TRUE(commands[1].starts_with("if [ \"$(cat '" + base() + "/.incomplete-2025-03-10T12-00-00'/.quorvel-lease"))
        << commands[1];
    EXPECT_TRUE(commands[2].starts_with("b='" + base() + "'; if [ -d \"$b\" ]; then if [ ! -r \"$b\" ]"))
        << commands[2];
    EXPECT_TRUE(commands[3].starts_with("b='" + base() +
                                        "'; r=0; set --; for n in '2025-03-09T09-00-00' '2025-03-02T09-00-00' "
                                        "'2025-01-15T09-00-00'; do "))
        << commands[3];

    const auto entries_written = history();
    ASSERT_EQ(entries_written.size(), 1u);
    EXPECT_EQ(entries_written[0]["op"], "prune");
    EXPECT_EQ(entries_written[0]["target"], "nas");
    EXPECT_EQ(entries_written[0]["ok"], true);
    EXPECT_EQ(entries_written[0]["detail"], "deleted 3, kept 3");

    // Everything that is left stays: nothing to delete, no history line.
    r = quorvel({"prune"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, header +
                         "  prune: kept interrupted backup .incomplete-2025-03-11T00-00-00 for the next run to "
                         "resume\n  prune: nothing to delete (3 kept)\n");
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(SnapshotCommands, PruneWithoutPolicyAndFailingTargets) {
    // A folder the test account cannot look into: its listing fails.
    fs::create_directories(dest() + "/locked");
    fs::permissions(dest() + "/locked", fs::perms::owner_all);
    const std::string reason =
        "ssh failed (exit 1): " + dest() + "/locked: permission denied (the ssh user cannot look inside it)";
    write_config(target("plain", dest(), "[target.retention]\nkeep_last = 0\n") +
                 target("gone", dest() + "/locked", "[target.retention]\nkeep_last = 1\n") +
                 target("nas", dest(), "[target.retention]\nkeep_last = 5\n"));
    server.make_dest(dest() + "/plain");
    server.make_dest(base());
    ASSERT_EQ(server.remote("mkdir -p '" + dest() + "/plain/.incomplete-2025-01-01T00-00-00'").code, 0);

    // Dry run: the failure is printed and counted, but not written down.
    RunResult r = quorvel({"prune", "--dry-run"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "== plain (" + label() + ") ==\n  no retention policy — keeping all snapshots\n== gone (" +
                         label() + ") ==\n== nas (" + label() + ") ==\n  prune: nothing to delete (0 kept)\n");
    EXPECT_EQ(r.err, "  " + reason + "\nerror: 1 target(s) failed to prune\n");
    EXPECT_FALSE(fs::exists(sb.path("cfg/history.jsonl")));

    r = quorvel({"prune"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "  warning: could not clean interrupted snapshot work dirs\n  " + reason +
                         "\nerror: 1 target(s) failed to prune\n");
    const auto written = history();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["op"], "prune");
    EXPECT_EQ(written[0]["target"], "gone");
    EXPECT_EQ(written[0]["ok"], false);
    EXPECT_EQ(written[0]["detail"], reason);
    // A target without a policy keeps even its work folders.
    EXPECT_TRUE(fs::exists(dest() + "/plain/.incomplete-2025-01-01T00-00-00"));
}

TEST_F(SnapshotCommands, PruneSkipsABusyTargetAndGoesOn) {
    write_config(target("nas", dest(), "[target.retention]\nkeep_last = 1\n") +
                 target("other", dest(), "[target.retention]\nkeep_last = 1\n"));
    lay_out({"2001-01-01T00-00-00", "2001-01-02T00-00-00"});
    server.make_dest(dest() + "/other");

    config::Target held_target;
    held_target.name = "nas";
    held_target.host = "127.0.0.1";
    held_target.port = server.port();
    held_target.dest = dest();
    ScopedEnv env;
    env.set("HOME", sb.home());
    auto held = services::lock_target(held_target);  // this test process is the other holder
    ASSERT_TRUE(held) << held.error().chain();

    const RunResult r = quorvel({"prune"});
    EXPECT_EQ(r.code, 1);
    const std::string busy =
        "target 'nas' is busy — another Quorvel run (CLI or desktop app) is already backing up or pruning it";
    EXPECT_EQ(r.err, "  " + busy + "\nerror: 1 target(s) failed to prune\n");
    EXPECT_EQ(r.out,
              "== nas (" + label() + ") ==\n== other (" + label() + ") ==\n  prune: nothing to delete (0 kept)\n");
    EXPECT_EQ(entries(base()), (Lines{"2001-01-01T00-00-00", "2001-01-02T00-00-00"}));
    const auto written = history();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["ok"], false);
    EXPECT_EQ(written[0]["detail"], busy);
}

TEST_F(SnapshotCommands, RunPrunesAfterAGoodBackupAndNeverTheNewest) {
    write_config(target("nas", dest(), "[target.retention]\nkeep_last = 2\n"));
    lay_out({"2001-01-01T00-00-00", "2001-01-02T00-00-00", "2001-01-03T00-00-00"});

    const RunResult r = quorvel({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string made = snapshot_of(r.out);
    ASSERT_FALSE(made.empty()) << r.out;
    EXPECT_NE(r.out.find("  prune: deleting 2 of 4 snapshot(s), keeping 2\n    - 2001-01-02T00-00-00\n    - "
                         "2001-01-01T00-00-00\n  prune: done\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(entries(base()), (Lines{"2001-01-03T00-00-00", made, "latest"}));
}

// A deletion cut off midway (rm cannot remove one folder of the old snapshot,
// which stops it as a kill or a lost connection would) leaves no half-deleted
// snapshot: `list`, `ls` and `restore` know only the complete ones. What is
// left stays hidden and never fails a backup; the first prune that can
// remove it does.
TEST_F(SnapshotCommands, DeletionCutOffLeavesNoHalfSnapshotAndALaterPruneRemovesIt) {
    const std::string old = "2001-01-01T00-00-00";
    // One login per command (this test runs six): it stays short.
    write_config(target("nas", dest(), "reuse_connection = true\n[target.retention]\nkeep_last = 1\n"));
    lay_out({old, old + "/docs", old + "/stuck"});
    const std::string stuck = base() + "/.deleting-" + old + "/stuck";
    fs::permissions(base() + "/" + old + "/stuck", fs::perms::owner_read | fs::perms::owner_exec);

    RunResult r = quorvel({"run", "-t", "nas"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string first = snapshot_of(r.out);
    EXPECT_NE(r.err.find("  prune failed: deletion not finished: the snapshots are out of the list, but some of "
                         "their files could not be removed (the next prune tries again): rm: cannot remove '" +
                         stuck + "/f': Permission denied\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(entries(base()), (Lines{".deleting-" + old, first, "latest"}));
    EXPECT_FALSE(fs::exists(base() + "/.deleting-" + old + "/docs"));

    r = quorvel({"list", "-t", "nas"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find(old), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(first), std::string::npos) << r.out;
    for (const Lines& args :
         {Lines{"ls", "-t", "nas", "-s", old}, Lines{"restore", "-t", "nas", "-s", old, "--to", sb.path("back")}}) {
        r = quorvel(args);
        EXPECT_EQ(r.code, 1) << args[0] << r.out;
        EXPECT_NE(r.err.find("no snapshot " + old + " on target 'nas'"), std::string::npos) << args[0] << r.err;
    }
    while (snapshots::snapshot_timestamp() <= first) std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Still stuck: the next backup and its own deletion go through, the
    // leftover is only a warning.
    r = quorvel({"run", "-t", "nas"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::string second = snapshot_of(r.out);
    EXPECT_NE(r.err.find("  warning: could not remove all leftovers of an interrupted deletion (the next prune tries "
                         "again): rm: cannot remove '" +
                         stuck + "/f': Permission denied\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(entries(base()), (Lines{".deleting-" + old, second, "latest"}));

    fs::permissions(stuck, fs::perms::owner_all);
    r = quorvel({"prune", "-t", "nas"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(
        r.out.ends_with("  prune: nothing to delete (1 kept)\n"
                        "  prune: removed 1 leftover(s) of an interrupted deletion\n"))
        << r.out;
    EXPECT_EQ(entries(base()), (Lines{second, "latest"}));
}

// A destination without a folder for the target yet has no snapshots; one
// that cannot be read is an error that says why, for every command that lists.
TEST_F(SnapshotCommands, FreshDestinationIsEmptyUnreadableOneIsAnError) {
    const std::string retention = "[target.retention]\nkeep_last = 1\n";
    fs::create_directories(dest() + "/locked");  // owned by root, closed to the test account
    fs::permissions(dest() + "/locked", fs::perms::owner_all);
    sb.write("remote/file", "x");
    write_config(target("fresh", dest() + "/not/yet", retention) + target("locked", dest() + "/locked", retention) +
                 target("file", dest() + "/file/sub", retention));

    RunResult r = quorvel({"list", "-t", "fresh"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // Nothing to list is not an empty snapshot.
    r = quorvel({"ls", "-t", "fresh"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "error: no snapshots on target 'fresh'\n");
    r = quorvel({"check", "-t", "fresh"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "== fresh ==\n  no snapshots to verify\n");
    r = quorvel({"prune", "-t", "fresh"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  prune: nothing to delete (0 kept)\n"), std::string::npos) << r.out;
    r = quorvel({"run", "--dry-run", "-t", "fresh"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("(dry run: no snapshot created)\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dest() + "/not"));

    const struct {
        std::string name, reason;
    } broken[] = {
        {"locked",
         "ssh failed (exit 1): " + dest() + "/locked: permission denied (the ssh user cannot look inside it)"},
        {"file", "ssh failed (exit 1): " + dest() + "/file is not a folder (check dest)"},
    };
    for (const auto& b : broken) {
        r = quorvel({"list", "-t", b.name});
        EXPECT_EQ(r.code, 1) << b.name << r.out;
        EXPECT_EQ(r.err, "error: " + b.reason + "\n") << b.name;
        r = quorvel({"ls", "-t", b.name, "-R"});
        EXPECT_EQ(r.code, 1) << b.name << r.out;
        EXPECT_EQ(r.err, "error: " + b.reason + "\n") << b.name;
        r = quorvel({"check", "-t", b.name});
        EXPECT_EQ(r.code, 1) << b.name << r.out;
        EXPECT_EQ(r.err, "error: " + b.reason + "\n") << b.name;
        r = quorvel({"prune", "-t", b.name});
        EXPECT_EQ(r.code, 1) << b.name << r.out;
        EXPECT_NE(r.err.find("  " + b.reason + "\n"), std::string::npos) << b.name << r.err;
    }
}

// After the clock was set back (here: a time zone three hours behind the
// previous run's), the new snapshot's name sorts before the older one. The
// run's own prune keeps it, and `latest` points at it.
TEST_F(SnapshotCommands, ClockSetBackKeepsTheNewSnapshotAndLatest) {
    write_config(target("nas", dest(), "[target.retention]\nkeep_last = 1\n"));
    RunResult r = sb.run({"-c", "cfg/quorvel.toml", "run"}, {{"TZ", "UTC-3"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string ahead = snapshot_of(r.out);

    r = sb.run({"-c", "cfg/quorvel.toml", "run"}, {{"TZ", "UTC"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string made = snapshot_of(r.out);
    ASSERT_LT(made, ahead);
    EXPECT_NE(r.out.find("  prune: nothing to delete (2 kept)\n"), std::string::npos) << r.out;
    EXPECT_EQ(entries(base()), (Lines{made, ahead, "latest"}));
    EXPECT_EQ(fs::read_symlink(base() + "/latest").string(), made);

    // `prune` on its own keeps what `latest` names too; `check` verifies the
    // most recent backup, not the one with the greatest name.
    r = sb.run({"-c", "cfg/quorvel.toml", "prune"}, {{"TZ", "UTC"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(entries(base()), (Lines{made, ahead, "latest"}));
    sb.write("src/docs/a.txt", "changed after the first run\n");
    r = sb.run({"-c", "cfg/quorvel.toml", "run"}, {{"TZ", "UTC"}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string third = snapshot_of(r.out);
    // keep_last 1 keeps the greatest name; `latest` keeps the new one.
    EXPECT_EQ(entries(base()), (Lines{third, ahead, "latest"}));
    EXPECT_EQ(fs::read_symlink(base() + "/latest").string(), third);
    r = quorvel({"check"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "== nas — verifying snapshot " + third +
                         " ==\n  ✓ verified — the snapshot matches the current sources\n");
}

}  // namespace
}  // namespace quorvel::test
