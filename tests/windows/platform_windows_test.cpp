// The Windows forms of the platform layer, run under Wine or Windows:
// children started with CreateProcessW, argument vectors that survive the
// command line, streams, exit statuses, locks and the tool path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace quorvel::platform {
namespace {

// Builds the path of a helper program in the test executable's folder; with no path, find_last_of
// gives npos, npos + 1 wraps to 0, and only the bare name is left.
std::string beside_test(const std::string& name) {
    const std::string exe = executable_path().value_or("");
    return exe.substr(0, exe.find_last_of("\\/") + 1) + name;
}

// The exact output show-args.exe prints for these arguments, one "<arg>" line each.
std::string shown(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += "<" + a + ">\n";
    return out;
}

// Hostile arguments, each given to a real child, which prints what its
// command line gave it back.
TEST(WindowsProcess, ArgumentsArriveExactly) {
    // Empty strings, spaces, quotes, runs of backslashes before quotes and at the end, shell
    // metacharacters and non-ASCII text are the cases where quoting on the command line goes
    // wrong.
    const std::vector<std::string> hostile = {
        "plain",
        "",
        "two words",
        "tab\there",
        "say \"hi\"",
        "\"",
        "\\\"",
        "a\\\\\"b",
        "trailing\\",
        "dir with space\\",
        "C:\\a b\\\\",
        "\\\\server\\share\\",
        "it's",
        "--exclude=*.tmp",
        "--exclude=My Music",
        "[{?}]",
        "%PATH%",
        "^&|<>()",
        "Grüße — ✓ 日本",
        "quorvel-ssh -p 2222 -i C:\\Users\\me\\.ssh/k -o StrictHostKeyChecking=accept-new",
        "me@host:/volume1/backups/nas/.incomplete-2025-03-09T14-05-00/",
    };
    // collected() captures the child's streams, so out holds what the child read back from its
    // command line.
    auto done = run(Command{beside_test("show-args.exe"), hostile, {}}, collected());
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_TRUE(done->status.success());
    EXPECT_EQ(done->out, shown(hostile));
}

// Both pipes filled far beyond their buffers: read together, neither blocks.
TEST(WindowsProcess, CapturesBothStreamsWithoutDeadlock) {
    // QUORVEL_FLOOD=1048576 writes 256 blocks of 4096 bytes to each stream by turns; stdout also
    // gets "<end>\n".
    auto done = run(Command{beside_test("show-args.exe"), {"end"}, {{"QUORVEL_FLOOD", "1048576"}}}, collected());
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_EQ(done->err.size(), 1048576u);
    // 6 bytes for "<end>\n" on top of the flood.
    EXPECT_EQ(done->out.size(), 1048576u + 6);
    EXPECT_TRUE(done->out.ends_with("<end>\n"));
}

TEST(WindowsProcess, FeedsStdinAndAddsEnvironment) {
    Streams streams;
    // Input::Bytes sends in_bytes to the child's stdin.
    streams.in = Input::Bytes;
    streams.in_bytes = "secret\n";
    auto done = run(Command{beside_test("show-args.exe"), {}, {{"QUORVEL_ECHO_STDIN", "1"}}}, streams);
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_EQ(done->out, "secret\n");
}

TEST(WindowsProcess, ExitStatusAndMissingProgram) {
    auto done =
        run(Command{beside_test("recording-tool.exe"), {"x"}, {{"QUORVEL_FAKE_STATUS", "23"}}, true}, collected());
    ASSERT_TRUE(done) << done.error().chain();
    // The child's exit status comes from QUORVEL_FAKE_STATUS.
    EXPECT_EQ(done->status.code(), 23);

    auto missing = run(Command{"no-such-program-here", {}, {}}, collected());
    // A program that cannot be started gives an error, not an exit status.
    EXPECT_FALSE(missing);
}

TEST(WindowsLock, SecondHolderIsBusyUntilReleased) {
    const std::string path = join_path(temp_folder(), "quorvel-lock-test.lock");
    auto first = try_lock_file(path);
    ASSERT_TRUE(first) << first.error().os_message;
    auto second = try_lock_file(path);
    // A second lock on the same path fails as Busy, even in the same process.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, LockFailure::Busy);
    first->release();
    // After release the path can be locked again.
    EXPECT_TRUE(try_lock_file(path));
}

TEST(WindowsEnvironment, ToolPathHomeAndTemp) {
    const std::string exe = executable_path().value_or("");
    ASSERT_TRUE(exe.ends_with("quorvel_unit.exe")) << exe;
    const std::string folder = exe.substr(0, exe.find_last_of('\\'));
    const auto old_path = get_env("PATH");
    prepend_tool_path();
    EXPECT_EQ(get_env("PATH"), folder + "\\usr\\bin;" + folder + (old_path ? ";" + *old_path : ""));
    // PATH is put back so later tests see the old value.
    if (old_path) set_env("PATH", *old_path);

    set_env("HOME", "");
    set_env("USERPROFILE", "C:\\Users\\me");
    // With HOME empty, USERPROFILE supplies the home; only "~" is replaced, and the rest keeps its
    // forward slash.
    EXPECT_EQ(expand_home("~/.ssh/k"), "C:\\Users\\me\\.ssh/k");
    EXPECT_EQ(expand_home("~"), "C:\\Users\\me");
    EXPECT_TRUE(is_directory(temp_folder())) << temp_folder();
}

TEST(WindowsFiles, UnicodeNamesAndExactBytes) {
    const std::string folder = join_path(temp_folder(), "quorvel-Grüße-✓");
    ASSERT_TRUE(create_folders(folder));
    const std::string file = join_path(folder, "dätä.toml");
    // CRLF and LF are both written unchanged, with no newline conversion.
    ASSERT_TRUE(write_file(file, "a = 1\r\nb = 2\n"));
    EXPECT_EQ(read_file(file).value_or(""), "a = 1\r\nb = 2\n");
    ASSERT_TRUE(append_file(file, "c\n"));
    // 13 bytes written plus the 2 appended gives 15.
    EXPECT_EQ(file_size(file).value_or(0), 15);
    auto names = folder_entries(folder);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"dätä.toml"});
    // remove_tree deletes the folder together with its file.
    EXPECT_TRUE(remove_tree(folder));
    EXPECT_FALSE(path_exists(folder));
}

}  // namespace
}  // namespace quorvel::platform
