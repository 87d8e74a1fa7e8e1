// The run history under faults, with the real binary and rclone on a local
// folder: a line cut short, a name that is not UTF-8, a clock that was set
// ahead, and a history that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/text.hpp"
#include "support/backends.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A local time `offset_seconds` from now in strftime's `format`.
std::string local_time(long long offset_seconds, const char* format) {
    const std::time_t t = std::time(nullptr) + offset_seconds;
    std::tm local{};
    ::localtime_r(&t, &local);
    char buf[32];
    return {buf, std::strftime(buf, sizeof buf, format, &local)};
}

// Two days and half an hour: shown as "2d 0h" ahead however long the test takes.
constexpr long long k_two_days = 2 * 86400 + 1800;

std::string history_line(const std::string& time, const std::string& target, const std::string& detail) {
    return R"({"time":")" + time + R"(","op":"backup","target":")" + target + R"(","ok":true,"detail":")" + detail +
           "\"}";
}

bool has_line(const std::string& output, const std::string& line) {
    for (const auto& l : text::split_lines(output)) {
        if (l == line) return true;
    }
    return false;
}

class HistoryFaults : public ::testing::Test {
protected:
    void SetUp() override {
        sb.write("rclone.conf", "");
        write_sample_sources(sb);
        // Daily at midnight: a backup made now is newer than its last firing.
        const TestBackend local(sb, BackendKind::Local);
        sb.write("cfg/quorvel.toml", "notify = false\n\n" + local.target_block("nas", {sb.path("src/docs")}) +
                                         "\n[[schedule]]\nname = \"nightly\"\ntarget = \"nas\"\nfrequency = "
                                         "\"daily\"\nhour = 0\nminute = 0\n");
    }

    [[nodiscard]] RunResult quorvel(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-c", "cfg/quorvel.toml"});
        return sb.run(args);
    }

    [[nodiscard]] std::string history() const { return sb.read("cfg/history.jsonl"); }

    [[nodiscard]] std::vector<std::string> snapshots() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(sb.path("backups/nas"))) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    Sandbox sb;
};

TEST_F(HistoryFaults, LineCutShortKeepsTheNextEntryAndIsSkippedWithOneWarning) {
    // The last write before a crash ended in the middle of a line.
    const std::string old_time = local_time(-3600, "%Y-%m-%d %H:%M:%S");
    const std::string old_line = history_line(old_time, "nas", "snapshot 2025-01-01T00-00-00");
    const std::string cut = R"({"time":"2025-01-02 00:00:00","op":"backup","target":"nas","ok":tr)";
    sb.write("cfg/history.jsonl", old_line + "\n" + cut);

    // The made-up snapshot of the history is on no destination.
    const RunResult run = quorvel({"run", "--fresh"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const auto lines = text::split_lines(history());
    ASSERT_EQ(lines.size(), 3u) << history();
    EXPECT_EQ(lines[0], old_line);
    EXPECT_EQ(lines[1], cut);
    const auto entry = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(entry["detail"], "snapshot " + snapshots().back());

    // Every command that reads the history warns once, whatever it reads.
    const RunResult status = quorvel({"status"});
    EXPECT_EQ(status.code, 0) << status.out << status.err;
    EXPECT_TRUE(has_line(status.out, "  ✓ up to date (max age 2d, twice its schedule)")) << status.out;
    EXPECT_NE(status.out.find(", snapshot " + snapshots().back() + " ("), std::string::npos) << status.out;
    EXPECT_EQ(status.err, "  warning: skipped 1 damaged line(s) of the history cfg/history.jsonl\n");
    const RunResult due = quorvel({"run", "--due"});
    EXPECT_EQ(due.code, 0) << due.err;
    EXPECT_EQ(due.out, "No target is due.\n");
    EXPECT_EQ(due.err, "  warning: skipped 1 damaged line(s) of the history cfg/history.jsonl\n");
}

TEST_F(HistoryFaults, NameThatIsNotUtf8StillGetsItsHistoryLine) {
    ASSERT_EQ(quorvel({"run"}).code, 0);
    const std::string into = sb.path("out-\xff");
    const RunResult restore = quorvel({"restore", "-t", "nas", "--to", into});
    ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
    EXPECT_EQ(restore.err, "");
    EXPECT_EQ(sb.read("out-\xff/docs/a.txt"), "alpha\n");

    const auto lines = text::split_lines(history());
    ASSERT_EQ(lines.size(), 2u) << history();
    const auto entry = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(entry["op"], "restore");
    EXPECT_EQ(entry["ok"], true);
    // The byte JSON cannot hold is written as U+FFFD.
    EXPECT_NE(entry["detail"].get<std::string>().find("out-\xEF\xBF\xBD: restored "), std::string::npos)
        << entry["detail"];
}

TEST_F(HistoryFaults, ClockSetAheadIsNoBackupAndTheLastRunsSnapshotIsTheDefault) {
    ASSERT_EQ(quorvel({"run"}).code, 0);
    const std::string first = snapshots().back();

    // A run made while the clock was two days ahead: its snapshot carries a
    // name from the future and its history line a time from the future.
    const std::string future_name = local_time(k_two_days, "%Y-%m-%dT%H-%M-%S");
    const std::string future_time = local_time(k_two_days, "%Y-%m-%d %H:%M:%S");
    fs::copy(sb.path("backups/nas/" + first), sb.path("backups/nas/" + future_name), fs::copy_options::recursive);
    sb.write("backups/nas/" + future_name + "/docs/a.txt", "from the future run\n");
    sb.write("cfg/history.jsonl", history() + history_line(future_time, "nas", "snapshot " + future_name) + "\n");

    // The clock is right again.
    const RunResult status = quorvel({"status"});
    EXPECT_EQ(status.code, 1) << status.out;
    EXPECT_TRUE(has_line(status.out,
                         "  ✗ the clock was wrong: the last backup is dated ahead of now (the clock was set ahead "
                         "then, or is set back now), so it does not count; `run --due` runs the target"))
        << status.out;
    EXPECT_TRUE(has_line(status.out, "  ✗ overdue: no backup dated before now (max age 2d, twice its schedule)"))
        << status.out;
    EXPECT_NE(status.out.find("ahead of this computer's clock)"), std::string::npos) << status.out;

    sb.write("src/docs/a.txt", "alpha, later\n");
    const RunResult due = quorvel({"run", "--due"});
    ASSERT_EQ(due.code, 0) << due.out << due.err;
    EXPECT_TRUE(due.out.starts_with("== nas (rclone ")) << due.out;
    EXPECT_TRUE(due.err.starts_with("  warning: the last backup of 'nas' is dated " + future_time + ", 2d 0h"))
        << due.err;
    EXPECT_NE(due.err.find(" ahead of this computer's clock — the clock was wrong then or is now; the target is due\n"),
              std::string::npos)
        << due.err;
    const auto names = snapshots();
    ASSERT_EQ(names.size(), 3u);
    const std::string made_now = names[1];  // sorts before the future name
    EXPECT_NE(made_now, first);

    EXPECT_EQ(quorvel({"run", "--due"}).out, "No target is due.\n");
    const RunResult status_after = quorvel({"status"});
    EXPECT_EQ(status_after.code, 0) << status_after.out;

    // Without -s: the snapshot of the last run, not the newest name.
    const RunResult ls = quorvel({"ls", "-t", "nas"});
    EXPECT_TRUE(ls.out.starts_with("Snapshot " + made_now + " of nas ")) << ls.out;
    const RunResult restore = quorvel({"restore", "-t", "nas", "--to", sb.path("out")});
    ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
    EXPECT_TRUE(has_line(restore.out, "  restoring snapshot " + made_now + " into " + sb.path("out"))) << restore.out;
    EXPECT_EQ(sb.read("out/docs/a.txt"), "alpha, later\n");
    const RunResult check = quorvel({"check", "-t", "nas"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_TRUE(check.out.starts_with("== nas — verifying snapshot " + made_now + " ==")) << check.out;
}

TEST_F(HistoryFaults, UnwritableHistoryFailsTheRunAndDueGoesByTheDestination) {
    ASSERT_EQ(::chmod(sb.path("cfg").c_str(), 0555), 0);
    // As root the folder stays writable; drop the capability that allows it.
    const std::vector<std::string> prefix =
        ::geteuid() == 0 ? std::vector<std::string>{"setpriv", "--bounding-set=-dac_override,-dac_read_search"}
                         : std::vector<std::string>{"env"};
    const auto due = [&] { return run_with_prefix(sb, prefix, {"-c", "cfg/quorvel.toml", "run", "--due"}); };
    const std::string warning =
        "  warning: could not write history: could not open cfg/history.jsonl: Permission denied";

    const RunResult first = due();
    const RunResult second = due();
    ::chmod(sb.path("cfg").c_str(), 0755);

    EXPECT_EQ(first.code, 1) << first.out << first.err;
    EXPECT_TRUE(first.out.starts_with("== nas (rclone ")) << first.out;
    EXPECT_TRUE(has_line(first.err, warning + " — `run --due` goes by the newest snapshot on each destination instead"))
        << first.err;
    EXPECT_TRUE(has_line(first.err, warning)) << first.err;
    EXPECT_TRUE(has_line(first.err,
                         "  the backup was made, but the history does not record it: `status` and "
                         "`run --due` cannot see it"))
        << first.err;
    EXPECT_TRUE(first.err.ends_with("error: 1 target(s) failed\n")) << first.err;

    // The snapshot on the destination is newer than the schedule's firing.
    EXPECT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_EQ(second.out, "No target is due.\n");
    EXPECT_EQ(snapshots().size(), 1u);
    EXPECT_FALSE(fs::exists(sb.path("cfg/history.jsonl")));
}

}  // namespace
}  // namespace quorvel::test
