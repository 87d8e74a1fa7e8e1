// Ad-hoc `run` of the ssh backend against a real OpenSSH server on loopback,
// with real ssh, rsync and the companion quorvel-ssh. The server's files are
// on this machine, so each test inspects the destination folder directly.
#include <date/date.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <utility>

#include "services/lock.hpp"
#include "snapshots/naming.hpp"
#include "support/background_run.hpp"
#include "support/scoped_env.hpp"
#include "support/ssh_options.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SshBackup : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server.make_dest(remote());
        sb.write("src/docs/a.txt", "alpha\n");
        sb.write("src/docs/b.txt", "bravo\n");
        sb.write("src/docs/sub/c.txt", "charlie\n");
    }

    // The folder on the "remote" side that the test account owns.
    [[nodiscard]] std::string remote() const { return sb.path("remote"); }

    // Ad-hoc run arguments for the test account with the fixture's key.
    [[nodiscard]] std::vector<std::string> adhoc(const std::string& dest, const std::string& name,
                                                 const std::vector<std::string>& more = {},
                                                 bool with_key = true) const {
        std::vector<std::string> args = {"run",    "--host",          server.host(), "--port", server.port_text(),
                                         "--user", SshServer::user(), "--dest",      dest,     "--name",
                                         name};
        const auto given = [&](const char* flag) { return std::find(more.begin(), more.end(), flag) != more.end(); };
        if (with_key && !given("--key")) args.insert(args.end(), {"--key", server.key_path()});
        if (!given("--source")) args.insert(args.end(), {"--source", sb.path("src/docs")});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Entries of a folder, sorted.
    static std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::string latest(const std::string& base) {
        std::error_code ec;
        return fs::read_symlink(base + "/latest", ec).string();
    }

    // The snapshot name from "snapshot {T} complete, latest updated".
    static std::string completed_snapshot(const std::string& out) {
        const std::string head = "snapshot ";
        const auto at = out.find("\n" + head);
        if (at == std::string::npos) return {};
        return out.substr(at + 1 + head.size(), 19);
    }

    static std::uintmax_t inode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Waits until a work folder of the base holds something: rsync is then
    // past its file list and in the middle of the transfer.
    static bool wait_for_transfer(const std::string& base) {
        for (int i = 0; i < 1500; ++i) {
            for (const auto& name : entries(base)) {
                if (!name.starts_with(".incomplete-")) continue;
                std::error_code ec;
                for (auto it = fs::recursive_directory_iterator(base + "/" + name, ec);
                     !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                    if (it->is_regular_file() && it->path().filename().string().starts_with(".big")) return true;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Waits until at least `files` files named f… are complete in a work
    // folder of `base` (rsync writes each into a hidden temporary file
    // first); gives that folder's name and how many it held.
    static std::pair<std::string, std::size_t> wait_for_sent_files(const std::string& base, std::size_t files) {
        std::string work;
        std::size_t done = 0;
        for (int i = 0; i < 3000 && done < files; ++i) {
            for (const auto& name : entries(base)) {
                if (!name.starts_with(".incomplete-")) continue;
                work = name;
                const auto sent = entries(base + "/" + name + "/docs");
                done = static_cast<std::size_t>(
                    std::count_if(sent.begin(), sent.end(), [](const std::string& f) { return f.starts_with("f"); }));
            }
            std::this_thread::sleep_for(10ms);
        }
        return {work, done};
    }

    // Writes an incompressible file of the given size into the sources.
    void big_file(const std::string& rel, std::size_t mib) const {
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::string data(mib << 20, '\0');
        random.read(data.data(), static_cast<std::streamsize>(data.size()));
        sb.write(rel, data);
    }
};

// Process ids of the local rsync clients of this sandbox (the server side's
// rsync gets its paths through the protocol, not its command line).
std::vector<int> local_rsync_pids(const std::string& marker) {
    std::vector<int> pids;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (cmdline.starts_with(std::string("rsync\0", 6)) && cmdline.find(marker) != std::string::npos &&
            cmdline.find("--partial-dir=") != std::string::npos) {
            pids.push_back(std::stoi(pid));
        }
    }
    return pids;
}

TEST_F(SshBackup, FirstBackupCreatesSnapshotAndLatest) {
    auto r = sb.run(adhoc(remote() + "/", "nas"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(
        r.out.starts_with("== nas (" + SshServer::user() +
                          "@127.0.0.1) ==\n"
                          // Nothing to link against yet: said so, and no --link-dest for rsync to warn about.
                          "  no earlier snapshot to link against: this one is a full copy\n"
                          "$ rsync -aAX --delete --mkpath "
                          "--protect-args --human-readable --timeout=300 --partial-dir=.quorvel-partial --stats "
                          "--exclude=/.quorvel-lease "
                          "--exclude=/.quorvel-lease.new -e "
                          "'quorvel-ssh -p " +
                          server.port_text() + " -i " + server.key_path() + " -o StrictHostKeyChecking=accept-new " +
                          joined(k_ssh_bounds) + "' -- " + sb.path("src/docs") + " " + SshServer::user() +
                          "@127.0.0.1:" + remote() + "/nas/.incomplete-"))
        << r.out;
    const std::string t = completed_snapshot(r.out);
    ASSERT_TRUE(snapshots::is_snapshot_name(t)) << r.out;
    EXPECT_NE(r.out.find("\nsnapshot " + t + " complete, latest updated\n"), std::string::npos);
    EXPECT_EQ(r.err.find("--link-dest"), std::string::npos) << r.err;

    const std::string base = remote() + "/nas";
    EXPECT_EQ(entries(base), (std::vector<std::string>{t, "latest"}));
    EXPECT_EQ(latest(base), t);
    EXPECT_EQ(sb.read(base + "/" + t + "/docs/a.txt"), "alpha\n");
    EXPECT_EQ(sb.read(base + "/latest/docs/sub/c.txt"), "charlie\n");
    // rsync's ssh went through the companion client: the wrapper saw its options.
    EXPECT_NE(sb.read(ssh_argv_log(sb))
                  .find("-p\n" + server.port_text() + "\n-i\n" + server.key_path() +
                        "\n-o\nStrictHostKeyChecking=accept-new\n"),
              std::string::npos);
}

TEST_F(SshBackup, SecondBackupHardLinksUnchangedFilesAndCopiesChangedOnes) {
    auto first = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    sb.write("src/docs/b.txt", "bravo, changed\n");
    // Started right after the first: the two must still get different names.
    auto second = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(second.code, 0) << second.out << second.err;

    const std::string t1 = completed_snapshot(first.out), t2 = completed_snapshot(second.out);
    const std::string base = remote() + "/nas";
    ASSERT_LT(t1, t2);
    EXPECT_EQ(entries(base), (std::vector<std::string>{t1, t2, "latest"}));
    EXPECT_EQ(entries(base + "/" + t1 + "/docs"), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    EXPECT_EQ(latest(base), t2);
    EXPECT_EQ(inode(base + "/" + t1 + "/docs/a.txt"), inode(base + "/" + t2 + "/docs/a.txt"));
    EXPECT_EQ(inode(base + "/" + t1 + "/docs/sub/c.txt"), inode(base + "/" + t2 + "/docs/sub/c.txt"));
    EXPECT_NE(inode(base + "/" + t1 + "/docs/b.txt"), inode(base + "/" + t2 + "/docs/b.txt"));
    EXPECT_EQ(sb.read(base + "/" + t1 + "/docs/b.txt"), "bravo\n");
    EXPECT_EQ(sb.read(base + "/" + t2 + "/docs/b.txt"), "bravo, changed\n");
}

// A file rewritten with the same size within the same second (here: the same
// clock tick) as the copy the next backup compares with looks unchanged by
// size and time. The next snapshot still holds the new content, the older
// snapshot keeps the old one (its hard-linked copy is replaced, never
// changed), an unchanged file stays hard-linked, and excluded files stay
// out (also one below an excluded folder). Cases: the copy in `latest`, and the copy in a work folder that an
// interrupted run left and this one resumes.
TEST_F(SshBackup, SameSizeRewriteWithTheSameTimeReachesTheNextSnapshot) {
    const std::string base = remote() + "/nas";
    const std::vector<std::string> excluding = {"--exclude", "*.log", "--exclude", "cache/"};
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "copy in a resumed work folder" : "copy in latest");
        fs::remove_all(base);
        sb.write("src/docs/b.txt", "bravo\n");
        sb.write("src/docs/note.log", "log\n");
        sb.write("src/docs/cache/x.txt", "cached\n");
        // Dated a little ahead: inside the window of the backup that copies
        // it (written while that backup ran) however slow the machine is.
        const auto stamped = fs::file_time_type::clock::now() + std::chrono::seconds(30);
        fs::last_write_time(sb.path("src/docs/b.txt"), stamped);
        std::string old_snapshot;
        if (resumed) {
            // What an interrupted run leaves: its work folder with the copy
            // it made, named by when it started.
            const std::string work = base + "/.incomplete-" + snapshots::snapshot_timestamp();
            const RunResult planted =
                server.remote("mkdir -p '" + work + "/docs' && echo bravo > '" + work + "/docs/b.txt'");
            ASSERT_EQ(planted.code, 0) << planted.err;
            fs::last_write_time(work + "/docs/b.txt", stamped);
        } else {
            auto first = sb.run(adhoc(remote(), "nas", excluding));
            ASSERT_EQ(first.code, 0) << first.out << first.err;
            old_snapshot = completed_snapshot(first.out);
        }
        sb.write("src/docs/b.txt", "BRAVO\n");
        fs::last_write_time(sb.path("src/docs/b.txt"), stamped);

        auto next = sb.run(adhoc(remote(), "nas", excluding));
        ASSERT_EQ(next.code, 0) << next.out << next.err;
        EXPECT_NE(next.out.find(" file(s) by content: changed while the backup they are compared with ran\n"),
                  std::string::npos)
            << next.out;
        const std::string made = completed_snapshot(next.out);
        EXPECT_EQ(sb.read(base + "/" + made + "/docs/b.txt"), "BRAVO\n");
        EXPECT_FALSE(fs::exists(base + "/" + made + "/docs/note.log"));
        EXPECT_FALSE(fs::exists(base + "/" + made + "/docs/cache"));
        if (resumed) {
            EXPECT_NE(next.out.find("resuming the interrupted backup"), std::string::npos) << next.out;
        } else {
            EXPECT_EQ(sb.read(base + "/" + old_snapshot + "/docs/b.txt"), "bravo\n");
            EXPECT_EQ(inode(base + "/" + old_snapshot + "/docs/a.txt"), inode(base + "/" + made + "/docs/a.txt"));
        }
    }
}

TEST_F(SshBackup, TakenSnapshotNameIsRefusedNotNested) {
    // Snapshot folders for every second of the next half minute already exist
    // (as after a clock set back): the backup must not move its work folder
    // into one of them.
    const std::string base = remote() + "/nas";
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    std::vector<std::string> taken;
    for (int i = -1; i < 30; ++i) {
        // The program's local time: it runs in the same zone as this process.
        const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(i));
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", std::localtime(&t));
        taken.emplace_back(buf);
        server.make_dest(base + "/" + buf);
    }
    auto r = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(r.code, 1) << r.out << r.err;
    std::string work;
    for (const auto& name : entries(base)) {
        if (name.starts_with(".incomplete-")) work = name;
    }
    ASSERT_FALSE(work.empty());
    const std::string t = work.substr(12);
    EXPECT_NE(std::find(taken.begin(), taken.end(), t), taken.end());
    EXPECT_TRUE(r.err.ends_with("error: could not finalize the snapshot (ssh exit 1) — it remains as .incomplete-" + t +
                                " on the target and will not be listed\n"))
        << r.err;
    EXPECT_TRUE(entries(base + "/" + t).empty());
    EXPECT_EQ(sb.read(base + "/" + work + "/docs/a.txt"), "alpha\n");
    EXPECT_FALSE(fs::exists(base + "/latest"));
}

TEST_F(SshBackup, PasswordLoginWithoutTerminalThroughAskpass) {
    // No key, the password from the environment, no controlling terminal
    // (setsid) and stdin from /dev/null.
    auto r = run_with_prefix(sb, {"setsid", "--wait"}, adhoc(remote(), "nas", {}, false),
                             {{"QUORVEL_PASSWORD", SshServer::password()}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(latest(remote() + "/nas"), completed_snapshot(r.out));
    EXPECT_NE(server.log().find("Accepted password for " + SshServer::user()), std::string::npos) << server.log();
    EXPECT_NE(
        r.out.find("-e '" +
                   joined(concat(
                       {{"quorvel-ssh", "-p", server.port_text()}, k_ssh_accept_new, k_ssh_password, k_ssh_bounds})) +
                   "' -- "),
        std::string::npos)
        << r.out;
    // Two ssh calls (rsync's and the finalisation), none with the password in
    // its arguments; nor is it anywhere in the output.
    const std::string argv_log = sb.read(ssh_argv_log(sb));
    EXPECT_NE(argv_log.find("\n--\n"), argv_log.rfind("\n--\n")) << argv_log;
    EXPECT_EQ(argv_log.find(SshServer::password()), std::string::npos) << argv_log;
    EXPECT_EQ(r.out.find(SshServer::password()), std::string::npos);
    EXPECT_EQ(r.err.find(SshServer::password()), std::string::npos);
}

TEST_F(SshBackup, WrongPasswordFailsWithoutPrompting) {
    auto r = run_with_prefix(sb, {"setsid", "--wait"}, adhoc(remote(), "nas", {}, false),
                             {{"QUORVEL_PASSWORD", "not the password"}});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    // The first remote step (preparing the work folder) fails already.
    EXPECT_NE(r.err.find("error: could not prepare the work folder on the destination (ssh exit 255): "),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(remote() + "/nas"));
    // One try, not ssh's three: a NAS counts each failed login towards a block.
    std::size_t tries = 0;
    const std::string log = server.log();
    for (std::size_t at = log.find("Failed "); at != std::string::npos; at = log.find("Failed ", at + 1)) {
        if (log.compare(at, 12, "Failed none ") != 0) ++tries;
    }
    EXPECT_EQ(tries, 1U) << log;
}

TEST_F(SshBackup, KilledTransferLeavesOnlyAWorkFolderThatTheNextBackupRemoves) {
    auto first = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string t1 = completed_snapshot(first.out);
    big_file("src/docs/big.bin", 16);

    auto running = std::async(std::launch::async, [&] { return sb.run(adhoc(remote(), "nas", {"--bwlimit", "1M"})); });
    const std::string base = remote() + "/nas";
    ASSERT_TRUE(wait_for_transfer(base));
    const auto pids = local_rsync_pids(sb.root());
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids.front(), SIGKILL);
    auto killed = running.get();
    EXPECT_EQ(killed.code, 1);
    // 128 + SIGKILL; the server side's rsync may still report after it.
    EXPECT_NE(killed.err.find("error: rsync failed (exit 137)\n"), std::string::npos) << killed.err;

    const auto left = entries(base);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], ".incomplete-" + left[0].substr(12));
    EXPECT_FALSE(snapshots::is_snapshot_name(left[0]));
    EXPECT_TRUE(snapshots::is_snapshot_name(left[0].substr(12)));
    EXPECT_EQ((std::vector<std::string>{left[1], left[2]}), (std::vector<std::string>{t1, "latest"}));
    EXPECT_EQ(latest(base), t1);

    fs::remove(sb.path("src/docs/big.bin"));
    auto next = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    const std::string t3 = completed_snapshot(next.out);
    EXPECT_EQ(entries(base), (std::vector<std::string>{t1, t3, "latest"}));
    EXPECT_EQ(latest(base), t3);
}

TEST_F(SshBackup, SpacesAndQuotesInPathsKeyAndName) {
    // A home folder with a space (so the key ~/.ssh/id expands to a path with
    // one), a destination with spaces, a name with a single quote: each stays
    // one word for rsync, ssh and the remote shell.
    const std::string home = sb.path("my home");
    server.copy_key_to(home + "/.ssh/id");
    sb.write("my src/file one.txt", "one\n");
    const std::string dest = remote() + "/my backups";
    auto r = sb.run(adhoc(dest, "it's mine", {"--key", "~/.ssh/id", "--source", "~/../my src/"}), {{"HOME", home}});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("-e 'quorvel-ssh -p " + server.port_text() + " -i '" + home + "/.ssh/id' -o "),
              std::string::npos)
        << r.out;
    const std::string base = dest + "/it's mine";
    const std::string t = completed_snapshot(r.out);
    EXPECT_EQ(entries(base), (std::vector<std::string>{t, "latest"}));
    EXPECT_EQ(sb.read(base + "/latest/file one.txt"), "one\n");
}

TEST_F(SshBackup, NameCannotRunAnythingOnTheRemoteSide) {
    const std::string home = "/home/" + SshServer::user();
    const std::string marker = "pwned-" + std::to_string(::getpid());
    const std::string name = "x'; touch " + marker + "; '";
    auto r = sb.run(adhoc(remote(), name));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string base = remote() + "/" + name;
    EXPECT_EQ(latest(base), completed_snapshot(r.out));
    EXPECT_FALSE(fs::exists(home + "/" + marker));
    EXPECT_FALSE(fs::exists(remote() + "/" + marker));
    EXPECT_FALSE(fs::exists(sb.path(marker)));
}

// A file the user cannot read (rsync exit 23) stops no backup: the snapshot
// is finalised with every other file and becomes `latest`, the file is
// named, and the run exits 3.
TEST_F(SshBackup, UnreadableFileMakesAPartialSnapshot) {
    auto first = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string t1 = completed_snapshot(first.out);
    sb.write("src/docs/secret.txt", "hidden\n");
    fs::permissions(sb.path("src/docs/secret.txt"), fs::perms::none);
    // As root every file is readable; without these capabilities (inherited
    // by rsync) the mode applies.
    auto r =
        run_with_prefix(sb, {"setpriv", "--bounding-set", "-dac_override,-dac_read_search"}, adhoc(remote(), "nas"));
    EXPECT_EQ(r.code, 3) << r.out << r.err;
    const std::string base = remote() + "/nas";
    const std::string t2 = latest(base);
    EXPECT_NE(t2, t1);
    EXPECT_EQ(entries(base), (std::vector<std::string>{t1, t2, "latest"}));
    EXPECT_EQ(entries(base + "/" + t2 + "/docs"), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
    const std::string secret = sb.path("src/docs/secret.txt");
    EXPECT_NE(r.out.find("snapshot " + t2 + " made without 1 unreadable file(s), latest updated\n"), std::string::npos)
        << r.out;
    EXPECT_NE(
        r.err.find("  warning: 1 file(s) could not be read and are not in snapshot " + t2 + ":\n    " + secret + "\n"),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(
        r.err.ends_with("error: snapshot " + t2 + " backed up in part: 1 file(s) could not be read: " + secret + "\n"))
        << r.err;

    fs::permissions(sb.path("src/docs/secret.txt"), fs::perms::owner_read | fs::perms::owner_write);
    auto fixed =
        run_with_prefix(sb, {"setpriv", "--bounding-set", "-dac_override,-dac_read_search"}, adhoc(remote(), "nas"));
    ASSERT_EQ(fixed.code, 0) << fixed.out << fixed.err;
    EXPECT_EQ(sb.read(base + "/latest/docs/secret.txt"), "hidden\n");
}

TEST_F(SshBackup, VanishedFileWarnsAndStillFinalises) {
    big_file("src/docs/big.bin", 3);
    sb.write("src/docs/zz-vanishing.txt", "soon gone\n");
    auto running = std::async(std::launch::async, [&] { return sb.run(adhoc(remote(), "nas", {"--bwlimit", "1M"})); });
    const std::string base = remote() + "/nas";
    ASSERT_TRUE(wait_for_transfer(base));
    fs::remove(sb.path("src/docs/zz-vanishing.txt"));
    auto r = running.get();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("  warning: some source files vanished during the run (rsync exit 24) — normal on a live "
                         "system; snapshot still created\n"),
              std::string::npos)
        << r.err;
    const std::string t = completed_snapshot(r.out);
    EXPECT_EQ(entries(base), (std::vector<std::string>{t, "latest"}));
    EXPECT_EQ(entries(base + "/" + t + "/docs"), (std::vector<std::string>{"a.txt", "b.txt", "big.bin", "sub"}));
}

TEST_F(SshBackup, MissingSourceStartsNothing) {
    const std::string missing = sb.path("no such folder");
    auto r = sb.run(adhoc(remote(), "nas", {"--source", missing}));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "== nas (" + SshServer::user() + "@127.0.0.1) ==\n");
    EXPECT_EQ(r.err, "error: Source not found on this PC: " + missing + ". Check the exact path.\n");
    EXPECT_FALSE(fs::exists(ssh_argv_log(sb)));
    EXPECT_TRUE(entries(remote()).empty());
}

TEST_F(SshBackup, TargetLockedByAnotherProcessIsBusy) {
    config::Target target;
    target.name = "nas";
    target.host = server.host();
    target.port = server.port();
    target.dest = remote();
    ScopedEnv env;
    env.set("HOME", sb.home());
    auto held = services::lock_target(target);  // this test process is the other holder
    ASSERT_TRUE(held) << held.error().chain();

    auto r = sb.run(adhoc(remote() + "//", "nas"));  // trailing slashes: the same target
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "error: target 'nas' is busy — another Quorvel run (CLI or desktop app) is already backing up or "
              "pruning it\n");
    EXPECT_FALSE(fs::exists(ssh_argv_log(sb)));

    held->release();
    auto after = sb.run(adhoc(remote(), "nas"));
    EXPECT_EQ(after.code, 0) << after.out << after.err;
}

TEST_F(SshBackup, DryRunCreatesNothing) {
    auto r = sb.run(adhoc(remote(), "nas", {"--dry-run"}));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" --dry-run --verbose "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" --link-dest=../latest "), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("(dry run: no snapshot created)\n")) << r.out;
    EXPECT_TRUE(entries(remote()).empty());
}

// A source that is a symbolic link to a folder: the folder's content is
// backed up under the link's name; links inside the tree stay links.
TEST_F(SshBackup, LinkedFolderSourceIsBackedUpUnderItsOwnName) {
    sb.write("cloud/Documents/letter.txt", "dear\n");
    sb.write("cloud/Documents/sub/notes.txt", "notes\n");
    fs::create_symlink("letter.txt", sb.path("cloud/Documents/shortcut"));
    fs::create_directories(sb.path("user"));
    fs::create_symlink(sb.path("cloud/Documents"), sb.path("user/Documents"));

    auto r = sb.run(adhoc(remote(), "nas", {"--source", sb.path("user/Documents"), "--source", sb.path("src/docs")}));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" --relative -- " + sb.path("user/./Documents/") + " " + sb.path("src/./docs") + " "),
              std::string::npos)
        << r.out;
    const std::string snapshot = remote() + "/nas/" + completed_snapshot(r.out);
    EXPECT_EQ(entries(snapshot), (std::vector<std::string>{"Documents", "docs"}));
    EXPECT_FALSE(fs::is_symlink(snapshot + "/Documents"));
    EXPECT_EQ(entries(snapshot + "/Documents"), (std::vector<std::string>{"letter.txt", "shortcut", "sub"}));
    EXPECT_TRUE(fs::is_regular_file(snapshot + "/Documents/sub/notes.txt"));
    EXPECT_EQ(fs::read_symlink(snapshot + "/Documents/shortcut").string(), "letter.txt");
    EXPECT_TRUE(fs::is_regular_file(snapshot + "/docs/sub/c.txt"));

    // The next backup hard-links the unchanged content, and `check` compares
    // the same layout.
    r = sb.run(adhoc(remote(), "nas", {"--source", sb.path("user/Documents"), "--source", sb.path("src/docs")}));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string next = remote() + "/nas/" + completed_snapshot(r.out);
    EXPECT_EQ(inode(next + "/Documents/letter.txt"), inode(snapshot + "/Documents/letter.txt"));
    EXPECT_EQ(inode(next + "/docs/a.txt"), inode(snapshot + "/docs/a.txt"));
}

// Sources whose entries would land on the same name at the top of the
// snapshot are refused before anything is sent; distinct ones still merge.
TEST_F(SshBackup, SourcesThatWouldDropASameNamedFileAreRefused) {
    sb.write("a/same.txt", "one\n");
    sb.write("a/only-a.txt", "a\n");
    sb.write("b/same.txt", "two\n");
    sb.write("c/docs/x.txt", "x\n");

    const struct {
        std::vector<std::string> sources;
        std::string error;
    } refused[] = {
        {{sb.path("a/"), sb.path("b/")},
         "error: sources '" + sb.path("a/") + "' and '" + sb.path("b/") +
             "' both put 'same.txt' at the top of the snapshot"},
        {{sb.path("src/docs"), sb.path("c/")},
         "error: sources '" + sb.path("src/docs") + "' and '" + sb.path("c/") +
             "' both put 'docs' at the top of the snapshot"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> more;
        for (const auto& source : c.sources) more.insert(more.end(), {"--source", source});
        const auto r = sb.run(adhoc(remote(), "nas", more));
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("$ rsync"), std::string::npos) << r.out;
        EXPECT_TRUE(entries(remote()).empty());
    }

    const auto r = sb.run(adhoc(remote(), "nas", {"--source", sb.path("a/"), "--source", sb.path("src/docs")}));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(entries(remote() + "/nas/" + completed_snapshot(r.out)),
              (std::vector<std::string>{"docs", "only-a.txt", "same.txt"}));
}

// Counts the work folders of a base while a run goes on; the greatest count
// seen is the answer.
class WorkFolderWatch {
public:
    explicit WorkFolderWatch(std::string base)
        : base_(std::move(base)), thread_([this] {
              while (!stop_) {
                  std::size_t count = 0;
                  std::error_code ec;
                  for (auto it = fs::directory_iterator(base_, ec); !ec && it != fs::directory_iterator();
                       it.increment(ec)) {
                      if (it->path().filename().string().starts_with(".incomplete-")) ++count;
                  }
                  most_ = std::max<std::size_t>(most_, count);
                  std::this_thread::sleep_for(5ms);
              }
          }) {}
    WorkFolderWatch(const WorkFolderWatch&) = delete;
    WorkFolderWatch& operator=(const WorkFolderWatch&) = delete;
    ~WorkFolderWatch() { stop(); }
    std::size_t stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return most_;
    }

private:
    std::string base_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> most_{0};
    std::thread thread_;
};

// A destination that fills up: each failed run leaves one work folder at
// most, and once there is room again the next run completes from it.
TEST_F(SshBackup, FullDestinationNeverAccumulatesWorkFoldersAndRecovers) {
    const std::string small = sb.path("small");
    fs::create_directories(small);
    ASSERT_EQ(::system(("mount -t tmpfs -o size=6M tmpfs '" + small + "'").c_str()), 0);
    struct Unmount {
        std::string path;
        ~Unmount() { (void)::system(("umount '" + path + "'").c_str()); }
    } unmount{small};
    server.make_dest(small);
    // 2 MiB of room taken by something else; the sources need 5 MiB.
    {
        std::ofstream filler(small + "/filler", std::ios::binary);
        filler << std::string(4 << 20, 'f');
    }
    for (int i = 0; i < 5; ++i) big_file("src/docs/part" + std::to_string(i) + ".bin", 1);
    const std::string base = small + "/nas";

    for (int attempt = 0; attempt < 2; ++attempt) {
        WorkFolderWatch watch(base);
        const auto r = sb.run(adhoc(small, "nas"));
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("rsync"), std::string::npos) << r.err;
        EXPECT_LE(watch.stop(), 1u);
        const auto left = entries(base);
        ASSERT_EQ(left.size(), 1u) << attempt;
        EXPECT_TRUE(left[0].starts_with(".incomplete-")) << left[0];
    }

    fs::remove(small + "/filler");
    WorkFolderWatch watch(base);
    const auto r = sb.run(adhoc(small, "nas"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_LE(watch.stop(), 1u);
    EXPECT_NE(r.out.find("resuming the interrupted backup left in .incomplete-"), std::string::npos) << r.out;
    const std::string made = completed_snapshot(r.out);
    EXPECT_EQ(entries(base), (std::vector<std::string>{made, "latest"}));
    EXPECT_EQ(fs::file_size(base + "/" + made + "/docs/part4.bin"), 1u << 20);
}

// The figure of rsync's --stats output after `label` ("1,234", "12.58M":
// --human-readable counts in powers of 1000), or -1.
double stats_figure(const std::string& out, const std::string& label) {
    const auto at = out.find(label + ": ");
    if (at == std::string::npos) return -1;
    std::string number;
    double scale = 1;
    for (std::size_t i = at + label.size() + 2; i < out.size() && out[i] != '\n' && out[i] != ' '; ++i) {
        const std::string units = "KMGT";
        if (const auto unit = units.find(out[i]); unit != std::string::npos) {
            scale = std::pow(1000.0, static_cast<double>(unit + 1));
        } else if (out[i] != ',') {
            number += out[i];
        }
    }
    return number.empty() ? -1 : std::stod(number) * scale;
}

// A backup interrupted mid-transfer is resumed: the next run sends only what
// the left-over work folder lacks.
TEST_F(SshBackup, InterruptedBackupIsResumedNotSentAgain) {
    constexpr int k_files = 24;
    for (int i = 0; i < k_files; ++i) big_file("src/docs/f" + std::to_string(100 + i) + ".bin", 1);
    const std::string base = remote() + "/nas";

    auto running = std::async(std::launch::async, [&] { return sb.run(adhoc(remote(), "nas", {"--bwlimit", "4M"})); });
    // Waits until half of the files are complete in the work folder.
    const std::size_t done = wait_for_sent_files(base, k_files / 2).second;
    ASSERT_GE(done, k_files / 2);
    const auto pids = local_rsync_pids(sb.root());
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids.front(), SIGKILL);
    const auto killed = running.get();
    ASSERT_EQ(killed.code, 1) << killed.out << killed.err;

    const auto r = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("resuming the interrupted backup left in .incomplete-"), std::string::npos) << r.out;
    const double sent = stats_figure(r.out, "Number of regular files transferred");
    ASSERT_GE(sent, 0) << r.out;
    // What was complete before the interruption is not sent again (give or
    // take the file the receiving side was finishing when the link broke).
    EXPECT_LE(sent, static_cast<double>(k_files - done + 1)) << r.out;
    EXPECT_LT(stats_figure(r.out, "Total transferred file size"), stats_figure(r.out, "Total file size")) << r.out;
    const std::string made = completed_snapshot(r.out);
    EXPECT_EQ(entries(base), (std::vector<std::string>{made, "latest"}));
    EXPECT_EQ(entries(base + "/" + made + "/docs").size(), static_cast<std::size_t>(k_files + 3));
}

// Every path below the folder whose last component is `name`.
std::vector<std::string> named_below(const std::string& folder, const std::string& name) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename() == name) found.push_back(it->path().string());
    }
    return found;
}

// A big file cut off half-way is not thrown away: rsync keeps what arrived
// beside where the file belongs, the next run sends only the rest (the rest
// as literal data, the kept part matched), hard links to `latest` work as
// before, and the finished snapshot holds no partial-file folder, not even
// one for a file that is no longer sent.
TEST_F(SshBackup, FileCutOffHalfWayIsResumedFromWhatArrived) {
    auto first = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string t1 = completed_snapshot(first.out);
    constexpr std::size_t k_mib = 2;
    big_file("src/docs/sub/big.bin", k_mib);
    const std::string base = remote() + "/nas";

    auto running = std::async(std::launch::async, [&] {
        return sb.run(adhoc(remote(), "nas", {"--bwlimit", "512K"}));
    });
    // rsync writes the file under a hidden temporary name until it is
    // complete; cut the transfer off once a quarter of it has arrived.
    std::string work;
    for (int i = 0; i < 1500 && work.empty(); ++i) {
        for (const auto& name : entries(base)) {
            if (!name.starts_with(".incomplete-")) continue;
            for (const auto& file : entries(base + "/" + name + "/docs/sub")) {
                std::error_code ec;
                const auto size = fs::file_size(base + "/" + name + "/docs/sub/" + file, ec);
                if (file.starts_with(".big.bin.") && !ec && size >= (k_mib << 20) / 4) work = base + "/" + name;
            }
        }
        if (work.empty()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(work.empty()) << "the transfer never got a quarter of the way";
    const auto pids = local_rsync_pids(sb.root());
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids.front(), SIGKILL);
    const auto killed = running.get();
    ASSERT_EQ(killed.code, 1) << killed.out << killed.err;

    const std::string partial = work + "/docs/sub/.quorvel-partial/big.bin";
    std::error_code ec;
    const auto kept = fs::file_size(partial, ec);
    ASSERT_FALSE(ec) << "nothing of the file was kept: " << partial;
    EXPECT_GE(kept, (k_mib << 20) / 4);
    EXPECT_LT(kept, k_mib << 20);
    // What is left of a file that the sources no longer have.
    const RunResult planted = server.remote("mkdir '" + work + "/docs/.quorvel-partial' && echo half > '" + work +
                                            "/docs/.quorvel-partial/gone.bin'");
    ASSERT_EQ(planted.code, 0) << planted.err;

    const auto r = sb.run(adhoc(remote(), "nas"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("resuming the interrupted backup left in .incomplete-"), std::string::npos) << r.out;
    const double literal = stats_figure(r.out, "Literal data");
    const double matched = stats_figure(r.out, "Matched data");
    ASSERT_GE(literal, 0) << r.out;
    // rsync matches the kept part block by block (blocks of some kilobytes
    // here); the last one it had may be cut short.
    constexpr double k_slack = 64 << 10;
    EXPECT_LE(literal, static_cast<double>((k_mib << 20) - kept) + k_slack) << r.out;
    EXPECT_GE(matched, static_cast<double>(kept) - k_slack) << r.out;

    const std::string made = base + "/" + completed_snapshot(r.out);
    EXPECT_EQ(entries(base), (std::vector<std::string>{t1, completed_snapshot(r.out), "latest"}));
    EXPECT_EQ(sb.read(made + "/docs/sub/big.bin"), sb.read("src/docs/sub/big.bin"));
    EXPECT_EQ(named_below(made, ".quorvel-partial"), std::vector<std::string>{});
    EXPECT_EQ(inode(made + "/docs/a.txt"), inode(base + "/" + t1 + "/docs/a.txt"));
}

// A prune of its own between an interrupted run and the next one leaves the
// work folder that run takes over (older left-overs go, as the run would
// remove them): the next run resumes it instead of sending everything again.
TEST_F(SshBackup, PruneOfItsOwnLeavesTheWorkTheNextRunResumes) {
    sb.write("cfg/quorvel.toml", "notify = false\n\n[[target]]\nname = \"nas\"\nhost = \"" + server.host() +
                                     "\"\nport = " + server.port_text() + "\nuser = \"" + SshServer::user() +
                                     "\"\nkey = \"" + server.key_path() + "\"\ndest = \"" + remote() +
                                     "\"\nsources = [\"" + sb.path("src/docs") +
                                     "\"]\n\n[target.retention]\nkeep_last = 1\n");
    constexpr int k_files = 8;
    for (int i = 0; i < k_files; ++i) big_file("src/docs/f" + std::to_string(i) + ".bin", 1);
    const std::string base = remote() + "/nas";

    auto running = std::async(std::launch::async, [&] { return sb.run(adhoc(remote(), "nas", {"--bwlimit", "2M"})); });
    const auto [work, done] = wait_for_sent_files(base, k_files / 2);
    ASSERT_GE(done, k_files / 2);
    const auto pids = local_rsync_pids(sb.root());
    ASSERT_EQ(pids.size(), 1u);
    ::kill(pids.front(), SIGKILL);
    ASSERT_EQ(running.get().code, 1);
    // An older left-over, as a run killed before it would leave.
    const RunResult planted = server.remote("mkdir -p '" + base + "/.incomplete-2020-01-01T00-00-00/docs'");
    ASSERT_EQ(planted.code, 0) << planted.err;

    const RunResult pruned = sb.run({"-c", "cfg/quorvel.toml", "prune"});
    ASSERT_EQ(pruned.code, 0) << pruned.out << pruned.err;
    EXPECT_NE(pruned.out.find("  prune: kept interrupted backup " + work + " for the next run to resume\n"),
              std::string::npos)
        << pruned.out;
    EXPECT_EQ(entries(base), (std::vector<std::string>{work}));

    const auto r = sb.run({"-c", "cfg/quorvel.toml", "run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("resuming the interrupted backup left in " + work), std::string::npos) << r.out;
    const double sent = stats_figure(r.out, "Number of regular files transferred");
    ASSERT_GE(sent, 0) << r.out;
    EXPECT_LE(sent, static_cast<double>(k_files - done + 1)) << r.out;
    const std::string made = completed_snapshot(r.out);
    EXPECT_EQ(entries(base), (std::vector<std::string>{made, "latest"}));
    EXPECT_EQ(entries(base + "/" + made + "/docs").size(), static_cast<std::size_t>(k_files + 3));
}

// The same target configured in a second HOME (a system timer beside the
// user's own runs, or a second machine on the same destination) with a
// prune policy: the configuration file of that HOME, and its HOME.
class SshSharedDestination : public SshBackup {
protected:
    void write_config(const std::string& path, const std::string& more = "") const {
        sb.write(path, "notify = false\n\n[[target]]\nname = \"nas\"\nhost = \"" + server.host() +
                           "\"\nport = " + server.port_text() + "\nuser = \"" + SshServer::user() + "\"\nkey = \"" +
                           server.key_path() + "\"\ndest = \"" + remote() + "\"\nsources = [\"" + sb.path("src/docs") +
                           "\"]\n" + more + "\n[target.retention]\nkeep_last = 5\n");
    }
    [[nodiscard]] platform::EnvAdditions second_home() const {
        fs::create_directories(sb.path("home2"));
        return {{"HOME", sb.path("home2")}};
    }
    [[nodiscard]] std::string base() const { return remote() + "/nas"; }
};

// While a backup is half-way through its transfer, a prune and a run of the
// same target from another HOME leave its work folder alone (each says so),
// the run makes a snapshot of its own, and the first backup still completes
// a full snapshot.
TEST_F(SshSharedDestination, AnotherHomesPruneAndRunLeaveARunningBackupAlone) {
    // Slow enough (about 16 s for the whole transfer) that the other HOME's
    // prune and run both start while it is still under way, also under a
    // sanitizer on a loaded machine.
    write_config("cfg/quorvel.toml", "bwlimit = \"512K\"\n");
    write_config("cfg2/quorvel.toml");
    constexpr int k_files = 8;
    for (int i = 0; i < k_files; ++i) big_file("src/docs/f" + std::to_string(i) + ".bin", 1);

    // Renewed every second, so that renewals happen during the transfer.
    auto running = std::async(std::launch::async, [&] {
        return sb.run({"-c", "cfg/quorvel.toml", "run"}, {{"QUORVEL_LEASE_SECONDS", "1"}});
    });
    const auto [work, done] = wait_for_sent_files(base(), 2);
    ASSERT_GE(done, 2u);
    ASSERT_LT(done, static_cast<std::size_t>(k_files));
    const std::string left_alone = "  left " + work + " alone: a backup from ";

    const RunResult pruned = sb.run({"-c", "cfg2/quorvel.toml", "prune"}, second_home());
    EXPECT_EQ(pruned.code, 0) << pruned.out << pruned.err;
    EXPECT_NE(pruned.out.find(left_alone), std::string::npos) << pruned.out;
    EXPECT_NE(pruned.out.find(" is writing it (renewed "), std::string::npos) << pruned.out;
    EXPECT_EQ(pruned.out.find("kept interrupted backup"), std::string::npos) << pruned.out;
    EXPECT_TRUE(fs::is_directory(base() + "/" + work));

    const RunResult second = sb.run({"-c", "cfg2/quorvel.toml", "run"}, second_home());
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_NE(second.out.find(left_alone), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("resuming"), std::string::npos) << second.out;
    const std::string made_second = completed_snapshot(second.out);
    ASSERT_FALSE(made_second.empty()) << second.out;

    const RunResult first = running.get();
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string made_first = completed_snapshot(first.out);
    ASSERT_FALSE(made_first.empty()) << first.out;
    for (const std::string& made : {made_first, made_second}) {
        EXPECT_EQ(entries(base() + "/" + made + "/docs").size(), static_cast<std::size_t>(k_files + 3)) << made;
        EXPECT_EQ(entries(base() + "/" + made), (std::vector<std::string>{"docs"})) << made;
        EXPECT_EQ(sb.read(remote() + "/nas/" + made + "/docs/f7.bin"), sb.read("src/docs/f7.bin")) << made;
    }
    std::vector<std::string> expected = {made_first, made_second, "latest"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(base()), expected);
}

// A backup killed outright (SIGKILL: no clean-up of its own) leaves its
// lease: on the same machine and boot its dead process frees the work at
// once, and the next run resumes it. A lease from another machine counts
// until it expires: fresh, its work is left alone; past its time, the work
// is anyone's (here removed as an older left-over).
TEST_F(SshSharedDestination, KilledRunsLeaseIsTakenOverOtherMachinesOnlyOnceExpired) {
    write_config("cfg/quorvel.toml", "bwlimit = \"2M\"\n");
    write_config("cfg2/quorvel.toml");
    constexpr int k_files = 8;
    for (int i = 0; i < k_files; ++i) big_file("src/docs/f" + std::to_string(i) + ".bin", 1);

    BackgroundRun killed;
    ASSERT_TRUE(killed.start(sb, "killed", {"-c", "cfg/quorvel.toml", "run"}));
    const auto [work, done] = wait_for_sent_files(base(), 2);
    ASSERT_GE(done, 2u);
    killed.signal_group(SIGKILL);
    killed.wait();
    ASSERT_TRUE(killed.wait_group_empty(10s));
    const std::string lease = sb.read(base() + "/" + work + "/.quorvel-lease");
    EXPECT_TRUE(lease.starts_with("quorvel-lease 1 run=")) << lease;
    EXPECT_NE(lease.find(" pid=" + std::to_string(killed.pid()) + " "), std::string::npos) << lease;

    // Work of two other machines: one renewed just now, one long ago.
    // (made by the ssh user, as that machine's run would have made them).
    const auto plant = [&](const std::string& name, const std::string& renewed) {
        const std::string folder = base() + "/" + name;
        const RunResult planted = server.remote("mkdir -p '" + folder +
                                                "/docs' && echo 'quorvel-lease 1 run=feed host=othermachine "
                                                "user=backup pid=1 boot=b pidns=- renewed=" +
                                                renewed + " valid=900' > '" + folder + "/.quorvel-lease'");
        ASSERT_EQ(planted.code, 0) << planted.err;
    };
    const std::string fresh = ".incomplete-2020-01-02T00-00-00";
    const std::string expired = ".incomplete-2020-01-01T00-00-00";
    plant(fresh, date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())));
    plant(expired, "2020-01-01T00:00:00Z");

    const RunResult r = sb.run({"-c", "cfg2/quorvel.toml", "run"}, second_home());
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("resuming the interrupted backup left in " + work), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  left " + fresh + " alone: a backup from backup@othermachine is writing it (renewed "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(expired + " alone"), std::string::npos) << r.out;
    const double sent = stats_figure(r.out, "Number of regular files transferred");
    EXPECT_LE(sent, static_cast<double>(k_files - done + 1)) << r.out;
    const std::string made = completed_snapshot(r.out);
    EXPECT_EQ(entries(base()), (std::vector<std::string>{fresh, made, "latest"}));
    EXPECT_EQ(entries(base() + "/" + made + "/docs").size(), static_cast<std::size_t>(k_files + 3));
    EXPECT_FALSE(fs::exists(base() + "/" + made + "/.quorvel-lease"));
}

// A work folder resumed after a source was taken out of the configuration:
// the entries no source puts at the top any more go before the transfer, so
// the snapshot holds the current sources only (rsync's --delete never looks
// at the top of the work folder itself); what was complete is not sent again.
TEST_F(SshBackup, ResumedWorkHoldsOnlyTheCurrentSources) {
    sb.write("src/notes/n.txt", "note\n");
    sb.write("src/old/o.txt", "old\n");
    const std::string base = remote() + "/nas";
    const std::string work = base + "/.incomplete-2025-01-01T00-00-00";
    // What a run of sources docs, old and notes left when it was cut off,
    // with the file of a source given as "pics/" among them.
    const RunResult planted =
        server.remote("mkdir -p '" + work + "/docs/sub' '" + work + "/old' '" + work + "/notes' && echo old > '" +
                      work + "/old/o.txt' && echo pic > '" + work + "/p.jpg'");
    ASSERT_EQ(planted.code, 0) << planted.err;

    const auto r = sb.run(adhoc(remote(), "nas", {"--source", sb.path("src/docs"), "--source", sb.path("src/notes")}));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("resuming the interrupted backup left in .incomplete-2025-01-01T00-00-00\n"),
              std::string::npos)
        << r.out;
    for (const std::string& gone : {"old", "p.jpg"})
        EXPECT_NE(
            r.out.find("  removed " + gone + " from the interrupted snapshot: no source puts it there any more\n"),
            std::string::npos)
            << r.out;
    const std::string made = base + "/" + completed_snapshot(r.out);
    EXPECT_EQ(entries(made), (std::vector<std::string>{"docs", "notes"}));
    EXPECT_EQ(sb.read(made + "/notes/n.txt"), "note\n");
}

}  // namespace
}  // namespace quorvel::test
