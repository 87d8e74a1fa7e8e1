// reuse_connection against the real sshd: one login carries every ssh step of
// a target's run (rsync, finalisation, clean-up, listing, deletion), the
// master and its socket are gone when the run ends, a run killed with SIGKILL
// does not break the next one (which clears what it left), and password logins
// through the askpass road still work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "support/background_run.hpp"
#include "support/fault_fixtures.hpp"
#include "support/loopback.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Process ids whose command line mentions the text (from /proc).
std::vector<int> processes_mentioning(const std::string& text) {
    std::vector<int> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(entry.path() / "cmdline", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        if (ss.str().find(text) != std::string::npos) out.push_back(std::stoi(name));
    }
    return out;
}

class SharedConnection : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        become_subreaper();
        server.make_dest(sb.path("remote"));
        sb.write("src/docs/a.txt", "alpha\n");
        sb.write("src/docs/sub/b.txt", "bravo\n");
        fs::create_directories(runtime());
        ::chmod(runtime().c_str(), 0700);
    }

    // The runtime folder the runs get as XDG_RUNTIME_DIR.
    [[nodiscard]] std::string runtime() const { return sb.path("run"); }
    [[nodiscard]] platform::EnvAdditions env() const { return {{"XDG_RUNTIME_DIR", runtime()}}; }

    // An ssh target keeping one snapshot, by key (or by password when `key` is false).
    [[nodiscard]] std::string target(const std::string& name, bool reuse, bool key = true,
                                     const std::string& more = "") const {
        return "[[target]]\nname = \"" + name + "\"\nhost = \"127.0.0.1\"\nport = " + server.port_text() +
               "\nuser = \"" + SshServer::user() + "\"\ndest = \"" + sb.path("remote") + "\"\nsources = [\"" +
               sb.path("src/docs") + "\"]\n" +
               (key ? "key = \"" + server.key_path() + "\"\n" : "password = \"" + SshServer::password() + "\"\n") +
               (reuse ? "" : "reuse_connection = false\n") + more + "[target.retention]\nkeep_last = 1\n";
    }

    [[nodiscard]] RunResult quorvel(const std::vector<std::string>& args) const {
        return run_with_prefix(sb, {"setsid", "--wait"}, args, env());
    }

    // Nothing of the shared connections is left: no folder under the
    // runtime folder's quorvel folder, no process (master or client) naming it.
    void expect_nothing_left(const std::string& when) const {
        std::vector<std::string> left;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(runtime() + "/quorvel", ec)) left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << when << ": " << testing::PrintToString(left);
        // ssh -O exit asks the master to end; give it a moment to do so.
        std::vector<int> procs;
        for (int i = 0; i < 50; ++i) {
            procs = processes_mentioning(runtime());
            if (procs.empty()) break;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(procs.empty()) << when << ": " << testing::PrintToString(procs);
    }
};

TEST_F(SharedConnection, OneLoginCarriesBackupFinalisationAndPruneWhereSharingIsOn) {
    sb.write("quorvel.toml", "notify = false\n" + target("shared", true) + target("plain", false));
    // The first run of each makes a snapshot; the second one also deletes the
    // older one: rsync, finalisation, clean-up, listing and deletion.
    ASSERT_EQ(quorvel({"run"}).code, 0);
    std::this_thread::sleep_for(1100ms);  // a new snapshot name

    const auto logins = [&] { return count_of(server.log(), "Accepted publickey for " + SshServer::user()); };
    const std::size_t before = logins();
    const RunResult shared = quorvel({"run", "-t", "shared"});
    ASSERT_EQ(shared.code, 0) << shared.out << shared.err;
    EXPECT_NE(shared.out.find("  prune: deleting 1 of 2 snapshot(s), keeping 1\n"), std::string::npos) << shared.out;
    EXPECT_EQ(logins() - before, 1U) << server.log();
    expect_nothing_left("after the shared run");

    const std::size_t middle = logins();
    const RunResult plain = quorvel({"run", "-t", "plain"});
    ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
    EXPECT_NE(plain.out.find("  prune: deleting 1 of 2 snapshot(s), keeping 1\n"), std::string::npos) << plain.out;
    EXPECT_GE(logins() - middle, 5U) << server.log();
    expect_nothing_left("after the plain run");

    // Every ssh a shared target starts carries the sharing options: rsync's
    // (check), the remote commands (list, verify, ls) and the restore.
    fs::remove(ssh_argv_log(sb));
    const std::size_t reads = logins();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"check", "-t", "shared"},
                                                 {"list", "-t", "shared"},
                                                 {"verify", "-t", "shared"},
                                                 {"ls", "-t", "shared"},
                                                 {"restore", "-t", "shared", "--to", sb.path("back")}}) {
        const RunResult r = quorvel(args);
        EXPECT_EQ(r.code, 0) << args[0] << "\n" << r.out << r.err;
        expect_nothing_left("after " + args[0]);
    }
    // One login per command.
    EXPECT_EQ(logins() - reads, 5U) << server.log();
    const std::string argv_log = read_text_file(ssh_argv_log(sb));
    std::size_t calls = 0;
    for (std::size_t start = 0, end = 0; (end = argv_log.find("--\n", start)) != std::string::npos;
         start = end + 3, ++calls) {
        const std::string call = argv_log.substr(start, end - start);
        EXPECT_NE(call.find("\nControlPath=" + runtime() + "/quorvel/"), std::string::npos) << call;
    }
    EXPECT_GE(calls, 10U) << argv_log;
}

TEST_F(SharedConnection, PasswordLoginThroughAskpassSharesItsOneLogin) {
    sb.write("quorvel.toml", "notify = false\n" + target("pw", true, false));
    ASSERT_EQ(quorvel({"run"}).code, 0);
    std::this_thread::sleep_for(1100ms);
    const auto logins = [&] { return count_of(server.log(), "Accepted password for " + SshServer::user()); };
    const std::size_t before = logins();
    const RunResult r = quorvel({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(platform::path_exists(sb.path("remote/pw/latest/docs/sub/b.txt")));
    EXPECT_EQ(logins() - before, 1U) << server.log();
    EXPECT_EQ(r.out.find(SshServer::password()), std::string::npos);
    EXPECT_EQ(r.err.find(SshServer::password()), std::string::npos);
    expect_nothing_left("after the password run");
}

// quorvel killed with SIGKILL while rsync runs: its master outlives it (or,
// in the second case, is killed too and leaves a dead socket). The next run
// succeeds, ends that master and removes the folder.
TEST_F(SharedConnection, RunAfterASigkilledRunSucceedsAndClearsWhatItLeft) {
    for (const bool kill_master : {false, true}) {
        SCOPED_TRACE(kill_master ? "master killed too (dead socket)" : "master left running");
        // A slow transfer: 3 MiB at 1 MiB/s.
        sb.write("src/docs/big.bin", std::string(3U << 20U, 'x'));
        sb.write("quorvel.toml", "notify = false\n" + target("shared", true, true, "bwlimit = \"1M\"\n"));
        BackgroundRun bg;
        ASSERT_TRUE(bg.start(sb, kill_master ? "killed2" : "killed1", {"run"}, env()));
        std::vector<std::string> sockets;
        for (int i = 0; i < 200 && sockets.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            sockets = find_named(runtime() + "/quorvel", "s");
        }
        ASSERT_EQ(sockets.size(), 1U) << "no control socket appeared";
        bg.signal(SIGKILL);
        bg.wait();
        ASSERT_TRUE(bg.wait_group_empty(60s));
        if (!kill_master) {
            // The killed run's folder is still there: only the next run clears it.
            EXPECT_TRUE(fs::exists(fs::symlink_status(sockets.front())));
        }
        const std::vector<int> masters = processes_mentioning(runtime());
        ASSERT_FALSE(masters.empty()) << "the killed run's master should outlive it";
        if (kill_master) {
            for (const int pid : masters) ::kill(pid, SIGKILL);
            std::this_thread::sleep_for(300ms);
            ASSERT_TRUE(fs::exists(fs::symlink_status(sockets.front()))) << "a dead socket should be left";
        }

        fs::remove(sb.path("src/docs/big.bin"));
        sb.write("quorvel.toml", "notify = false\n" + target("shared", true));
        const RunResult next = quorvel({"run"});
        EXPECT_EQ(next.code, 0) << next.out << next.err;
        EXPECT_EQ(next.err.find("warning"), std::string::npos) << next.err;
        expect_nothing_left("after the next run");
        std::this_thread::sleep_for(1100ms);
    }
}

// Stopped by SIGTERM while rsync runs: the run ends as stopped, and its
// master and folder are gone with it.
TEST_F(SharedConnection, StopSignalClosesTheConnection) {
    sb.write("src/docs/big.bin", std::string(3U << 20U, 'x'));
    sb.write("quorvel.toml", "notify = false\n" + target("shared", true, true, "bwlimit = \"1M\"\n"));
    BackgroundRun bg;
    ASSERT_TRUE(bg.start(sb, "stopped", {"run"}, env()));
    std::vector<std::string> sockets;
    for (int i = 0; i < 200 && sockets.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        sockets = find_named(runtime() + "/quorvel", "s");
    }
    ASSERT_EQ(sockets.size(), 1U) << "no control socket appeared";
    bg.signal(SIGTERM);
    const Ended ended = bg.wait();
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(ended.code, 128 + SIGTERM) << ended.out << ended.err;
    ASSERT_TRUE(bg.wait_group_empty(60s));
    expect_nothing_left("after the stopped run");
}

}  // namespace
}  // namespace quorvel::test
