/*
 * Checks the text helpers and Error chains. Trimming and blank checks use Unicode White_Space, and
 * the space and control classes include C1 controls and DEL. Invalid UTF-8 is replaced with
 * U+FFFD, line splitting drops a CR before LF, and display_command quotes arguments. Each wrap
 * nests the older error as a cause.
 */
#include <gtest/gtest.h>

#include "platform/error.hpp"
#include "platform/text.hpp"

using namespace quorvel;

TEST(Text, TrimUsesUnicodeWhiteSpace) {
    EXPECT_EQ(text::trim("  nas \t"), "nas");
    EXPECT_EQ(text::trim("\u3000nas\u00A0\u2029"), "nas");
    EXPECT_EQ(text::trim("\u200Bnas"), "\u200Bnas");  // zero-width space is not White_Space
    EXPECT_TRUE(text::is_blank(" \u0085\u1680 "));
    EXPECT_FALSE(text::is_blank(" x "));
}

TEST(Text, ControlAndSpaceClasses) {
    EXPECT_TRUE(text::has_space_or_control("a b"));
    // U+0090 is a C1 control and counts, as does DEL. has_control accepts a tab but not a plain
    // space.
    EXPECT_TRUE(text::has_space_or_control("a\u0090b"));
    EXPECT_TRUE(text::has_space_or_control("a\x7f"));
    EXPECT_FALSE(text::has_space_or_control("nas.local"));
    EXPECT_TRUE(text::has_control("a\tb"));
    EXPECT_FALSE(text::has_control("a b"));
}

TEST(Text, LossyDecodeReplacesInvalidBytes) {
    EXPECT_EQ(text::decode_lossy("ok\xff!"), "ok\uFFFD!");
    EXPECT_EQ(text::decode_lossy("\xe2\x9c"), "\uFFFD");                  // truncated sequence: one replacement
    EXPECT_EQ(text::decode_lossy("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // surrogate
    EXPECT_EQ(text::decode_lossy("✓ café"), "✓ café");
    EXPECT_FALSE(text::is_valid_utf8("\xc0\xaf"));  // overlong
    EXPECT_TRUE(text::is_valid_utf8("—…"));
}

TEST(Text, SplitLinesDropsCrBeforeLf) {
    EXPECT_EQ(text::split_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    // A trailing newline adds no empty last line, while an empty line in the middle is kept.
    EXPECT_EQ(text::split_lines("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(text::first_line("Permission denied\r\nmore"), "Permission denied");
}

TEST(Text, DisplayCommandQuotesArgumentsWithSpaces) {
    // Only the argument containing a space is wrapped in single quotes.
    EXPECT_EQ(text::display_command("rclone", {"copy", "--exclude=My Files", "--", "/a"}),
              "rclone copy '--exclude=My Files' -- /a");
}

TEST(ErrorValue, WrapMakesOldErrorTheFirstCause) {
    Error e("No such file or directory");
    // wrap consumes the error. chain joins the messages outermost first with ": ", and causes()
    // lists both errors beneath top.
    Error outer = std::move(e).wrap("could not read config: x.toml");
    EXPECT_EQ(outer.chain(), "could not read config: x.toml: No such file or directory");
    Error top = std::move(outer).wrap("top");
    EXPECT_EQ(top.causes().size(), 2u);
    EXPECT_EQ(top.chain(), "top: could not read config: x.toml: No such file or directory");
}
