/*
 * Tests the history writer: how one entry becomes one compact JSON line, where the file sits
 * beside the configuration, and how append_history creates, locks, repairs and trims it. The
 * helpers read and write whole files in binary mode, so carriage returns and odd bytes come back
 * exactly as stored. inode lets a test see that an append left the file in place, and
 * entry_of_size builds entries of an exact byte length so the size limit can be hit to the byte.
 * Tests that change the environment or the user run that part under ScopedEnv or in a forked
 * child.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/local_time.hpp"
#include "services/history.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel::services;
namespace fs = std::filesystem;

namespace {

// A missing file reads back as an empty string, because the failed stream yields no characters.
std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void write(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The stat result is not checked; the zeroed struct makes a missing file report inode 0.
ino_t inode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

LogEntry fixed_entry(std::string detail) {
    return {"2025-03-09 21:00:05", "backup", "nas", true, std::move(detail)};
}

// An entry whose serialised line, newline included, is exactly `bytes` long.
LogEntry entry_of_size(std::size_t bytes) {
    // base is the length of the line with an empty detail, plus its newline. Each plain 'd' needs
    // no escaping and so adds exactly one byte. bytes must be at least base, or the unsigned
    // subtraction wraps.
    const std::size_t base = serialize_entry(fixed_entry("")).size() + 1;
    return fixed_entry(std::string(bytes - base, 'd'));
}

}  // namespace

TEST(History, SerialisesCompactlyWithKeysInOrder) {
    EXPECT_EQ(
        serialize_entry(fixed_entry("snapshot 2025-03-09T21-00-00")),
        R"({"time":"2025-03-09 21:00:05","op":"backup","target":"nas","ok":true,"detail":"snapshot 2025-03-09T21-00-00"})");
    // Quote, backslash and control characters escaped; non-ASCII and DEL as they are.
    const LogEntry e{"2025-03-09 21:00:05", "prune", "my nås ✓", false, "say \"hi\"\\\nnext\ttab\x01\x7f—"};
    const std::string line = serialize_entry(e);
    EXPECT_EQ(line,
              "{\"time\":\"2025-03-09 21:00:05\",\"op\":\"prune\",\"target\":\"my nås ✓\",\"ok\":false,"
              "\"detail\":\"say \\\"hi\\\"\\\\\\nnext\\ttab\\u0001\x7f—\"}");
    // The escaped \n keeps each entry on one physical line, which is what lets the file be read
    // line by line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(History, EntryTimeIsLocalSecondsWithoutZone) {
    const LogEntry e = make_entry("backup", "nas", true, "snapshot x");
    // The time is local and has no zone suffix and no 'T' separator; the offset is carried in a
    // field of its own.
    EXPECT_TRUE(std::regex_match(e.time, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << e.time;
    EXPECT_EQ(e.op, "backup");
    EXPECT_EQ(e.target, "nas");
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.detail, "snapshot x");
}

TEST(History, OffsetFromUtcAndDurationFollowTheDetail) {
    LogEntry e = fixed_entry("snapshot 2025-03-09T21-00-00");
    e.utc_offset = "+01:00";
    e.duration = std::chrono::milliseconds(61'250);
    EXPECT_EQ(serialize_entry(e),
              R"({"time":"2025-03-09 21:00:05","op":"backup","target":"nas","ok":true,)"
              R"("detail":"snapshot 2025-03-09T21-00-00","utc_offset":"+01:00","duration_ms":61250})");
    e.ok = false;
    // The partial-backup fields come after duration_ms, and they are written even though ok is
    // false.
    e.partial = PartialBackup{"S", 1, {"a"}};
    EXPECT_TRUE(serialize_entry(e).ends_with(
        R"("utc_offset":"+01:00","duration_ms":61250,"snapshot":"S","unreadable":1,"unreadable_files":["a"]})"));

    // Stamped with the clock's offset, as the zone's rules give it on both
    // sides of a daylight-saving change; the duration from `started`.
    quorvel::test::ScopedEnv zone;
    // In POSIX TZ syntax this is UTC+1 in winter and UTC+2 from the last Sunday of March to the
    // last Sunday of October.
    zone.set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    ::tzset();
    using namespace std::chrono;
    EXPECT_EQ(quorvel::platform::utc_offset_at(sys_days(2025y / January / 15) + 12h), 1h);
    EXPECT_EQ(quorvel::platform::utc_offset_at(sys_days(2025y / July / 15) + 12h), 2h);
    // Passing a start time 1.5 s in the past makes make_entry fill in duration, which must be at
    // least 1500 ms.
    const LogEntry made = make_entry("prune", "nas", true, "deleted 1, kept 2", steady_clock::now() - 1500ms);
    // The expected offset comes from today's date, so the test passes in either season.
    const auto expected =
        quorvel::platform::utc_offset_at(floor<seconds>(system_clock::now())) == 1h ? "+01:00" : "+02:00";
    EXPECT_EQ(made.utc_offset, expected);
    ASSERT_TRUE(made.duration);
    EXPECT_GE(made.duration->count(), 1500);
    EXPECT_FALSE(make_entry("backup", "nas", true, "snapshot x").duration);
    // tzset is called again so the C library drops the cached rules of the test zone.
    zone.unset("TZ");
    ::tzset();
}

TEST(History, FileBesideTheConfiguration) {
    EXPECT_EQ(history_path("configs/main.toml"), "configs/history.jsonl");
    EXPECT_EQ(history_path("quorvel.toml"), "history.jsonl");
    EXPECT_EQ(history_path("/etc/quorvel/q.toml"), "/etc/quorvel/history.jsonl");
    EXPECT_EQ(history_path("/q.toml"), "/history.jsonl");
    EXPECT_EQ(history_temp_path("configs/history.jsonl"), "configs/history.jsonl.tmp");
}

TEST(History, AppendCreatesTheFileAndAddsOneLineEach) {
    quorvel::test::TempFolder dir{"history"};
    const std::string config = dir.path("main.toml");
    ASSERT_TRUE(append_history(config, fixed_entry("first")));
    // The first append creates the file, and every line ends in a newline.
    EXPECT_EQ(read(dir.path("history.jsonl")), serialize_entry(fixed_entry("first")) + "\n");
    ASSERT_TRUE(append_history(config, fixed_entry("a \"quoted\"\nline")));
    EXPECT_EQ(read(dir.path("history.jsonl")),
              serialize_entry(fixed_entry("first")) + "\n" + serialize_entry(fixed_entry("a \"quoted\"\nline")) + "\n");
}

// A lock holder that does not let go delays a line only until the wait's
// limit (here none): the line is written without the lock, with a warning. A
// link planted at the lock path is never followed (the line is written, the
// link's target never made).
TEST(History, LockHeldOrPlantedDoesNotKeepTheLineOut) {
    quorvel::test::ScopedEnv env;
    // A wait of 0 means the appender gives up on a held lock at once.
    env.set("QUORVEL_HISTORY_LOCK_WAIT", "0");
    quorvel::test::TempFolder dir{"history"};
    const std::string config = dir.path("q.toml");
    const std::string lock = history_lock_path(dir.path("history.jsonl"));
    std::vector<std::string> warnings;
    const auto collect = [&](const std::string& w) { warnings.push_back(w); };
    {
        const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // flock locks taken through separate open() calls conflict even inside one process, so
        // append_history sees the lock as held.
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ASSERT_TRUE(append_history(config, fixed_entry("held"), collect));
        ::close(fd);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"  warning: the history lock " + lock +
                                                 " was held by another process for 0 s — writing the history line "
                                                 "without it"});
    fs::remove(lock);
    fs::create_symlink(dir.path("elsewhere"), lock);
    warnings.clear();
    ASSERT_TRUE(append_history(config, fixed_entry("planted"), collect));
    EXPECT_TRUE(warnings.empty());
    EXPECT_FALSE(fs::exists(dir.path("elsewhere")));
    EXPECT_EQ(read(dir.path("history.jsonl")),
              serialize_entry(fixed_entry("held")) + "\n" + serialize_entry(fixed_entry("planted")) + "\n");
}

TEST(History, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters) {
    quorvel::test::TempFolder dir{"history"};
    // The stray \xff and the lone lead byte \xc3 each become U+FFFD (EF BF BD), so the line stays
    // valid UTF-8.
    ASSERT_TRUE(append_history(dir.path("q.toml"), fixed_entry("into /r/bad \xff byte \xc3")));
    EXPECT_EQ(read(dir.path("history.jsonl")),
              serialize_entry(fixed_entry("into /r/bad \xEF\xBF\xBD byte \xEF\xBF\xBD")) + "\n");
}

TEST(History, EntryAfterALineCutShortStartsOnALineOfItsOwn) {
    quorvel::test::TempFolder dir{"history"};
    const std::string config = dir.path("q.toml");
    const std::string history = dir.path("history.jsonl");
    const std::string cut = R"({"time":"2025-03-09 21:00:05","op":"bac)";
    // The file ends without a newline. The first append must add one before its entry, and the
    // second must not add an empty line.
    write(history, cut);
    ASSERT_TRUE(append_history(config, fixed_entry("one")));
    ASSERT_TRUE(append_history(config, fixed_entry("two")));
    EXPECT_EQ(read(history),
              cut + "\n" + serialize_entry(fixed_entry("one")) + "\n" + serialize_entry(fixed_entry("two")) + "\n");
}

TEST(History, CutToTheNewest2000LinesOnlyOverTheLimit) {
    quorvel::test::TempFolder dir{"history"};
    const std::string config = dir.path("q.toml");
    const std::string history = dir.path("history.jsonl");
    // 9999 lines of 100 bytes and one of 99: 999,999 bytes.
    std::vector<std::string> lines;
    std::string contents;
    for (int i = 0; i < 10000; ++i) {
        std::string l = std::to_string(i);
        // Each line is its number padded with x to 99 characters, 100 bytes with the newline. The
        // last line is 99 bytes, which gives 9999 × 100 + 99 = 999,999.
        l += std::string((i == 9999 ? 98 : 99) - l.size(), 'x');
        contents += l + "\n";
        lines.push_back(l);
    }
    ASSERT_EQ(contents.size(), 999'999u);

    // Exactly at the limit (999,899 + 101): appended, never rewritten.
    const std::string at_limit = contents.substr(100);
    write(history, at_limit);
    const ino_t before = inode(history);
    ASSERT_TRUE(append_history(config, entry_of_size(101)));
    // The same inode shows that the file was appended to in place, not replaced.
    EXPECT_EQ(inode(history), before);
    EXPECT_EQ(read(history), at_limit + serialize_entry(entry_of_size(101)) + "\n");

    // One byte more (999,999 + 101 = 1,000,100): cut to the last 2000 lines.
    write(history, contents);
    ASSERT_TRUE(append_history(config, entry_of_size(101)));
    std::string expected;
    // The newest 1999 old lines plus the new entry make the 2000 that are kept.
    for (std::size_t i = lines.size() - 1999; i < lines.size(); ++i) expected += lines[i] + "\n";
    expected += serialize_entry(entry_of_size(101)) + "\n";
    EXPECT_EQ(read(history), expected);
    // The rewrite leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(history_temp_path(history)));
}

TEST(History, TrimRewritesFewLinesNormalisedAndLeavesInvalidUtf8Alone) {
    // CRLF is normalised to LF, and a missing final newline is added.
    EXPECT_EQ(trimmed_history("a\r\nb\r\nc"), "a\nb\nc\n");
    // Empty lines are kept, not removed.
    EXPECT_EQ(trimmed_history("a\n\nb\r\n"), "a\n\nb\n");
    // nullopt means the file is not rewritten.
    EXPECT_EQ(trimmed_history("ok\n\xff\n"), std::nullopt);

    quorvel::test::TempFolder dir{"history"};
    const std::string config = dir.path("q.toml");
    const std::string history = dir.path("history.jsonl");
    const std::string big(1'000'000, 'y');
    // The big line pushes the file over the limit, but only three lines exist, so all are kept.
    // The rewrite shows up only as normalised line ends.
    write(history, "a\r\nb\r\n" + big + "\n");
    ASSERT_TRUE(append_history(config, fixed_entry("new")));
    EXPECT_EQ(read(history), "a\nb\n" + big + "\n" + serialize_entry(fixed_entry("new")) + "\n");

    // Not valid UTF-8: never cut, keeps growing.
    const std::string invalid = "a\r\n\xff\xfe\n" + big + "\n";
    // Invalid UTF-8 blocks the trim, so the bytes stay as they are and new lines are only
    // appended.
    write(history, invalid);
    ASSERT_TRUE(append_history(config, fixed_entry("one")));
    ASSERT_TRUE(append_history(config, fixed_entry("two")));
    EXPECT_EQ(read(history),
              invalid + serialize_entry(fixed_entry("one")) + "\n" + serialize_entry(fixed_entry("two")) + "\n");
}

TEST(History, ReadOnlyFolderCannotBeOpened) {
    quorvel::test::TempFolder dir{"history"};
    // The folder is made read-only, so the history file cannot be created in it.
    ASSERT_EQ(::chmod(dir.root().c_str(), 0555), 0);
    // Root writes anywhere; check as an ordinary user in a child process.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // A root child switches to uid 65534, because root could write despite the mode. If setuid
        // fails it exits with 2, which fails the status check.
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
        auto st = append_history(dir.path("q.toml"), fixed_entry("x"));
        // The child sends its result through the pipe, since assertions made in a forked child
        // would not reach the parent's report.
        const std::string text = st ? "ok" : st.error().chain();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string got;
    char buf[512];
    // The parent has closed its write end, so read returns 0 once the child exits.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The error text is the open failure with strerror's text for EACCES.
    EXPECT_EQ(got, "could not open " + dir.path("history.jsonl") + ": Permission denied");
    EXPECT_FALSE(fs::exists(dir.path("history.jsonl")));
}
