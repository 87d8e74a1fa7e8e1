#include <gtest/gtest.h>

#include "platform/command_line.hpp"

namespace quorvel::platform {
namespace {

// Each argument as it must be written so that the C runtime and
// CommandLineToArgvW read it back unchanged.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    const struct {
        std::string arg;
        std::string written;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\Users\\me\\Documents", "C:\\Users\\me\\Documents"},  // lone backslashes stay as they are
        {"trailing\\", "trailing\\"},                              // unquoted: no quote follows
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},                    // a\"b: backslash doubled, quote escaped
        {"dir with space\\", "\"dir with space\\\\\""},  // trailing backslash doubled before the closing quote
        {"C:\\a b\\\\", "\"C:\\a b\\\\\\\\\""},
        {"it's", "\"it's\""},
        {"--exclude=*.tmp", "\"--exclude=*.tmp\""},
        {"file?.txt", "\"file?.txt\""},
        {"Grüße — ✓", "\"Grüße — ✓\""},
        {"Grüße", "Grüße"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_quoted_argument(c.arg), c.written) << c.arg;
}

TEST(WindowsCommandLine, ProgramNameThenArguments) {
    EXPECT_EQ(windows_command_line("rsync", {"-aAX", "-e", "quorvel-ssh -p 22 -o StrictHostKeyChecking=accept-new"}),
              "rsync -aAX -e \"quorvel-ssh -p 22 -o StrictHostKeyChecking=accept-new\"");
    EXPECT_EQ(windows_command_line("C:\\Program Files\\x.exe", {}), "\"C:\\Program Files\\x.exe\"");
    EXPECT_EQ(windows_command_line("ssh", {"", "a"}), "ssh \"\" a");
}

}  // namespace
}  // namespace quorvel::platform
