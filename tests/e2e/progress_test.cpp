// `run --progress` with the real rsync over the loopback sshd and the real
// rclone into a local folder: the tools' live progress lines are shown, the
// backup is the same complete snapshot, and --quiet refuses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/backends.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SshProgress : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        server.make_dest(sb.path("remote"));
        sb.write("src/docs/a.txt", "alpha\n");
        sb.write("src/docs/sub/b.txt", std::string(200000, 'b'));
    }

    [[nodiscard]] RunResult run(const std::vector<std::string>& more) const {
        std::vector<std::string> args = {"run",
                                         "--host",
                                         server.host(),
                                         "--port",
                                         server.port_text(),
                                         "--user",
                                         SshServer::user(),
                                         "--key",
                                         server.key_path(),
                                         "--dest",
                                         sb.path("remote"),
                                         "--name",
                                         "box",
                                         "--source",
                                         sb.path("src/docs")};
        args.insert(args.end(), more.begin(), more.end());
        return sb.run(args);
    }
};

TEST_F(SshProgress, RsyncShowsItsTotalProgressAndTheSnapshotIsComplete) {
    const RunResult plain = run({});
    ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
    EXPECT_EQ(plain.out.find("to-chk="), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("--info=progress2"), std::string::npos) << plain.out;

    sb.write("src/docs/c.txt", "charlie\n");
    const RunResult shown = run({"--progress"});
    ASSERT_EQ(shown.code, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find(" --info=progress2 "), std::string::npos) << shown.out;
    // rsync's progress2 line: bytes, percentage (of the whole tree, the
    // hard-linked files included), rate, time, and the files still to check;
    // the last one has nothing left.
    EXPECT_TRUE(std::regex_search(shown.out, std::regex(R"(\d+%.*\(xfr#\d+, to-chk=\d+/\d+\))"))) << shown.out;
    EXPECT_NE(shown.out.find("to-chk=0/"), std::string::npos) << shown.out;
    // rsync's closing figures are still there.
    EXPECT_NE(shown.out.find("Number of files:"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("complete, latest updated"), std::string::npos) << shown.out;

    const std::string latest = sb.path("remote/box/latest/docs");
    EXPECT_EQ(read_text(latest + "/a.txt"), "alpha\n");
    EXPECT_EQ(read_text(latest + "/sub/b.txt"), std::string(200000, 'b'));
    EXPECT_EQ(read_text(latest + "/c.txt"), "charlie\n");
}

TEST(Progress, RcloneShowsStatisticsEverySecondAndStillCountsSkippedFiles) {
    Sandbox sb;
    sb.write("rclone.conf", "");
    write_sample_sources(sb);
    // Big enough to take a few seconds at the limit, so that rclone's
    // once-a-second statistics come while the copy runs.
    sb.write("src/docs/big.bin", std::string(3 * 1024 * 1024, 'x'));
    ASSERT_EQ(::mkfifo(sb.path("src/docs/fifo").c_str(), 0644), 0);
    fs::create_directories(sb.path("backups"));
    const RunResult r = sb.run({"run", "--backend", "rclone", "--host", "", "--dest", sb.path("backups"), "--source",
                                sb.path("src/docs"), "--bwlimit", "1M", "--progress"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("--stats=1s --stats-one-line --stats-log-level=NOTICE"), std::string::npos) << r.out;
    // A statistics line from before the copy ended ("... / 3.008 MiB, 33%, ...").
    EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(NOTICE: +[0-9.]+ \w+ / [0-9.]+ \w+, [1-9]\d?%, .*ETA)")))
        << r.err;
    // rclone's messages are still read: the FIFO it could not copy is counted.
    EXPECT_NE(r.err.find("fifo: Can't transfer non file/directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  warning: 1 special file(s) not stored"), std::string::npos) << r.err;
    // Shown once, as they came, not again after the call.
    const std::string skipped = "fifo: Can't transfer non file/directory";
    EXPECT_EQ(r.err.find(skipped), r.err.rfind(skipped)) << r.err;

    const std::string snapshot = completed_snapshot(r.out);
    ASSERT_FALSE(snapshot.empty()) << r.out;
    const std::string copied = sb.path("backups/adhoc/" + snapshot + "/docs");
    auto expected = tree(sb.path("src/docs"));
    std::erase(expected, "fifo");
    EXPECT_EQ(tree(copied), expected);
    EXPECT_EQ(fs::file_size(copied + "/big.bin"), 3u * 1024 * 1024);
}

TEST(Progress, RefusedTogetherWithQuiet) {
    Sandbox sb;
    for (const auto& order : {std::vector<std::string>{"run", "--progress", "--quiet"},
                              std::vector<std::string>{"run", "--quiet", "--progress", "-t", "x"}}) {
        const RunResult r = sb.run(order);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::regex_search(r.err, std::regex("--(quiet|progress) excludes --(quiet|progress)"))) << r.err;
    }
}

// Without --progress the live progress is shown when standard error is a
// terminal (here a real pseudo-terminal from script(1)) and --quiet is not
// given; --no-progress turns it off; without a terminal nothing changes.
TEST(Progress, ShownByDefaultOnATerminalOnly) {
    Sandbox sb;
    sb.write("rclone.conf", "");
    write_sample_sources(sb);
    fs::create_directories(sb.path("backups"));
    sb.add_tool("on-terminal",
                "#!/usr/bin/python3\n"
                "import shlex, subprocess, sys\n"
                "sys.exit(subprocess.run(['script', '-qefc', shlex.join(sys.argv[1:]), '/dev/null']).returncode)\n");
    const std::vector<std::string> run = {"run",    "--backend",        "rclone",   "--host",           "",
                                          "--dest", sb.path("backups"), "--source", sb.path("src/docs")};
    struct Case {
        std::vector<std::string> more;
        bool terminal;
        bool shown;
    };
    const Case cases[] = {
        {{}, true, true},   {{"--no-progress"}, true, false}, {{"--quiet"}, true, false},
        {{}, false, false}, {{"--progress"}, false, true},    {{"--quiet", "--no-progress"}, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = run;
        args.insert(args.end(), c.more.begin(), c.more.end());
        const RunResult r = c.terminal ? run_with_prefix(sb, {sb.bin_dir() + "/on-terminal"}, args) : sb.run(args);
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.code, 0) << said;
        EXPECT_EQ(said.find("--stats=1s --stats-one-line") != std::string::npos, c.shown)
            << c.terminal << (c.more.empty() ? "" : c.more[0]) << said;
    }
    const RunResult both = sb.run({"run", "--progress", "--no-progress"});
    EXPECT_EQ(both.code, 2) << both.err;
    EXPECT_TRUE(std::regex_search(both.err, std::regex("--(no-)?progress excludes --(no-)?progress"))) << both.err;

    // A restore (which has no --quiet) follows the same rule.
    const TestBackend local(sb, BackendKind::Local, {.local_dest = "configured"});
    sb.write("cfg.toml", local.target_block("t", {sb.path("src/docs")}));
    ASSERT_EQ(sb.run({"-c", sb.path("cfg.toml"), "run"}).code, 0);
    int n = 0;
    for (const Case& c : cases) {
        if (std::find(c.more.begin(), c.more.end(), "--quiet") != c.more.end()) continue;
        std::vector<std::string> args = {
            "-c", sb.path("cfg.toml"), "restore", "-t", "t", "--to", sb.path("out" + std::to_string(n++))};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const RunResult r = c.terminal ? run_with_prefix(sb, {sb.bin_dir() + "/on-terminal"}, args) : sb.run(args);
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.code, 0) << said;
        EXPECT_EQ(said.find("--stats=1s --stats-one-line") != std::string::npos, c.shown)
            << "restore " << c.terminal << (c.more.empty() ? "" : c.more[0]) << said;
    }
}

}  // namespace
}  // namespace quorvel::test
