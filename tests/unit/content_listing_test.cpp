// `ls`: the argument vectors of both backends' listings, their parsers on
// tricky output, the order of entries and the printed forms.
#include <gtest/gtest.h>

#include "main/ls_output.hpp"
#include "rclone/parse.hpp"
#include "rclone/rclone.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/content_paths.hpp"
#include "support/ssh_options.hpp"

namespace quorvel {
namespace {

using snapshots::Entry;
using snapshots::EntryType;
using Args = std::vector<std::string>;

}  // namespace
}  // namespace quorvel

namespace quorvel::snapshots {
// Readable failures: the entry's fields instead of its bytes.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << testing::PrintToString(e.path) << ", " << static_cast<int>(e.type) << ", " << e.size << ", "
        << testing::PrintToString(e.modified) << "}";
}
}  // namespace quorvel::snapshots

namespace quorvel {
namespace {

// Every connection field is set so that the argument tests can see each one. Each call returns a
// new value, which a test may change, as the dash-destination case below does.
config::Target nas() {
    config::Target t;
    t.name = "nas";
    t.host = "nas.local";
    t.user = "me";
    t.port = 2222;
    t.key = "/keys/id";
    t.password = "secret";
    t.dest = "/volume1/backups";
    return t;
}

TEST(RsyncListArgs, RootAndPathWithAndWithoutRecursion) {
    const std::string shell = test::joined(test::concat({{"quorvel-ssh", "-p", "2222", "-i", "/keys/id"},
                                                         test::k_ssh_accept_new,
                                                         test::k_ssh_password,
                                                         test::k_ssh_bounds}));
    EXPECT_EQ(
        rsync::list_files_args(nas(), {"2026-12-15T13-04-47", "", false}),
        (Args{"--list-only", "-r", "-l", "--no-h", "--protect-args", "--timeout=300", "--exclude=.quorvel-partial/",
              "--exclude=/*/*", "-e", shell, "--", "me@nas.local:/volume1/backups/nas/2026-12-15T13-04-47/"}));
    EXPECT_EQ(rsync::list_files_args(nas(), {"2026-12-15T13-04-47", "docs/my files", false}),
              (Args{"--list-only", "-r", "-l", "--no-h", "--protect-args", "--timeout=300",
                    "--exclude=.quorvel-partial/", "--exclude=/*/*/*", "-e", shell, "--",
                    "me@nas.local:/volume1/backups/nas/2026-12-15T13-04-47/docs/my files"}));
    // Only the remote argument is checked. A destination that starts with a dash gets ./ in front
    // so it is not read as an option. In the path, [ and * are escaped while ] is left as it is.
    auto t = nas();
    t.dest = "-backups";
    EXPECT_EQ(rsync::list_files_args(t, {"2026-12-15T13-04-47", "-x/[a]*", true}).back(),
              "me@nas.local:./-backups/nas/2026-12-15T13-04-47/-x/\\[a]\\*");
}

// Components are judged one at a time. One with none of * ? [ passes through whole, backslashes
// included. One with a wildcard also gets each backslash doubled, so x\[1] becomes x\\\[1]. Quotes
// and shell characters are not touched.
TEST(RsyncListArgs, WildcardsEscapedOnlyInComponentsThatHaveThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"/b/nas/S/docs", "/b/nas/S/docs"}, {"/b/nas/S/back\\slash", "/b/nas/S/back\\slash"},
        {"/b/nas/S/a*b", "/b/nas/S/a\\*b"}, {"/b/nas/S/what?/x\\[1]", "/b/nas/S/what\\?/x\\\\\\[1]"},
        {"/b/nas/S/", "/b/nas/S/"},         {"$(id) 'q' \"d\"", "$(id) 'q' \"d\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rsync::glob_escaped(in), out) << in;
}

// The cases pin down these rules: commas in sizes are dropped (1,234,567 gives 1234567), folder
// sizes become 0 and dates get dashes. The name starts after exactly one space past the time, so
// three spaces before two spaces leave two in the name. \#ddd octal escapes decode to raw bytes,
// while a \# without three octal digits stays literal, and a decoded byte that is not UTF-8, such
// as \#377, is kept.
TEST(RsyncListOnly, TrickyLines) {
    struct Case {
        std::string line;
        Entry entry;
    };
    const Case cases[] = {
        {"drwxr-xr-x        4096 2026/12/15 13:18:54 .", {".", EntryType::Folder, 0, "2026-12-15 13:18:54"}},
        {"drwxr-xr-x          4,096 2026/12/15 13:18:54 docs", {"docs", EntryType::Folder, 0, "2026-12-15 13:18:54"}},
        {"-rw-r--r--   1,234,567 2026/01/02 03:04:05 docs/a b.txt",
         {"docs/a b.txt", EntryType::File, 1234567, "2026-01-02 03:04:05"}},
        {"-rw-r--r--           2 2026/12/15 13:18:54 docs/$(rm -rf x)",
         {"docs/$(rm -rf x)", EntryType::File, 2, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           2 2026/12/15 13:18:54 -lead", {"-lead", EntryType::File, 2, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           2 2026/12/15 13:18:54   two spaces",
         {"  two spaces", EntryType::File, 2, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           2 2026/12/15 13:18:54 it's \"q\"",
         {"it's \"q\"", EntryType::File, 2, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           3 2026/12/15 13:18:54 caf\\#303\\#251",
         {"café", EntryType::File, 3, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           3 2026/12/15 13:18:54 café", {"café", EntryType::File, 3, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           2 2026/12/15 13:18:54 new\\#012line\\#134#x\\#9",
         {"new\nline\\#x\\#9", EntryType::File, 2, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           2 2026/12/15 13:18:54 back\\slash",
         {"back\\slash", EntryType::File, 2, "2026-12-15 13:18:54"}},
        {"-rw-r--r--           1 2026/12/15 13:18:54 bad\\#377",
         {"bad\xff", EntryType::File, 1, "2026-12-15 13:18:54"}},
        {"lrwxrwxrwx           7 2026/12/15 13:18:54 docs/link -> a b.txt",
         {"docs/link", EntryType::Link, 7, "2026-12-15 13:18:54"}},
        // The size is the target's length: it tells which " -> " ends the name.
        {"lrwxrwxrwx          11 2026/12/15 13:18:54 weird -> y -> target -> x",
         {"weird -> y", EntryType::Link, 11, "2026-12-15 13:18:54"}},
        {"lrwxrwxrwx           3 2026/12/15 13:18:54 l -> \\#012ab", {"l", EntryType::Link, 3, "2026-12-15 13:18:54"}},
        {"prw-r--r--           0 2026/12/15 13:18:54 fifo", {"fifo", EntryType::Other, 0, "2026-12-15 13:18:54"}},
    };
    // A link's size is the length of its decoded target. In weird -> y -> target -> x, target -> x
    // is 11 bytes, which leaves weird -> y as the name. In l -> \#012ab the target decodes to a
    // newline plus ab, 3 bytes. A p mode becomes Other.
    for (const auto& c : cases) {
        const auto entries = rsync::parse_list_only(c.line + "\n");
        ASSERT_TRUE(entries) << c.line << ": " << entries.error().chain();
        ASSERT_EQ(entries->size(), 1U) << c.line;
        EXPECT_EQ(entries->front(), c.entry) << c.line;
    }
    // Empty output is a listing with no entries, not an error.
    EXPECT_EQ(rsync::parse_list_only("")->size(), 0U);
}

// One bad line fails the whole listing even after a good one, and the error quotes that line.
// Rejected are a status message, a missing name, a non-numeric size, a date with dashes, a
// three-letter mode, and a 20-digit size larger than any 64-bit integer holds.
TEST(RsyncListOnly, AnyOtherLineIsAnError) {
    for (const std::string bad :
         {"receiving file list ... done", "-rw-r--r-- 2 2026/12/15 13:18:54", "-rw-r--r-- x 2026/12/15 13:18:54 a",
          "-rw-r--r-- 2 2026-12-15 13:18:54 a", "-rw 2 2026/12/15 13:18:54 a",
          "-rw-r--r-- 99999999999999999999 2026/12/15 13:18:54 a"}) {
        const auto entries = rsync::parse_list_only("-rw-r--r-- 1 2026/12/15 13:18:54 ok\n" + bad + "\n");
        ASSERT_FALSE(entries) << bad;
        EXPECT_EQ(entries.error().chain(), "unexpected line in rsync's listing: " + bad);
    }
}

// Prints a parsed time as seconds since the epoch, so the expected values are plain integers that
// do not depend on the local time zone.
std::string utc(std::chrono::sys_seconds t) {
    return std::to_string(t.time_since_epoch().count());
}

// --links and --no-mimetype are always passed, and -R only when recursion is asked for. The remote
// string, space and all, stays one argument.
TEST(RcloneLsjson, ArgsForOneFolderAndRecursion) {
    EXPECT_EQ(rclone::list_files_args("qcrypt:site/2026-12-15T13-04-47", false),
              (Args{"lsjson", "--links", "--no-mimetype", "qcrypt:site/2026-12-15T13-04-47"}));
    EXPECT_EQ(rclone::list_files_args(":ftp:b/site/S/my docs", true),
              (Args{"lsjson", "--links", "--no-mimetype", "-R", ":ftp:b/site/S/my docs"}));
}

// Folder sizes of -1 become 0. A file ending in .rclonelink becomes a Link with the suffix cut; a
// name that is only the suffix stays a File, and a folder keeps its name. Offsets are applied:
// 13:18:54+01:00 is 12:18:54Z, 3674 s before 13:20:08Z, and 00:00:00.5-02:30 is 02:30:00Z with the
// fraction dropped. A missing ModTime gives an empty time, Name is optional, and an arrow in a
// Path means nothing.
TEST(RcloneLsjson, EntriesLinksAndTimes) {
    const std::string json = R"([
{"Path":"docs","Name":"docs","Size":-1,"ModTime":"2026-12-15T13:20:08.111413591Z","IsDir":true},
{"Path":"docs/link.rclonelink","Name":"link.rclonelink","Size":7,"ModTime":"2026-12-15T13:18:54+01:00","IsDir":false},
{"Path":"docs/$(x) 'q' -> y","Size":3,"ModTime":"2026-12-15T00:00:00.5-02:30","IsDir":false},
{"Path":".rclonelink","Size":1,"ModTime":"1970-01-01T00:00:00Z","IsDir":false},
{"Path":"dir.rclonelink","Size":-1,"ModTime":"1970-01-01T00:00:01Z","IsDir":true},
{"Path":"café","Size":0,"IsDir":false}
])";
    const auto entries = rclone::parse_lsjson(json, utc);
    ASSERT_TRUE(entries) << entries.error().chain();
    EXPECT_EQ(*entries, (std::vector<Entry>{
                            {"docs", EntryType::Folder, 0, "1797340808"},
                            {"docs/link", EntryType::Link, 7, "1797337134"},
                            {"docs/$(x) 'q' -> y", EntryType::File, 3, "1797301800"},
                            {".rclonelink", EntryType::File, 1, "0"},
                            {"dir.rclonelink", EntryType::Folder, 0, "1"},
                            {"café", EntryType::File, 0, ""},
                        }));
    EXPECT_EQ(rclone::parse_lsjson("[]", utc)->size(), 0U);
}

// Rejected are empty text, an object instead of an array, a non-object element, a missing or empty
// Path, a missing or non-boolean IsDir, a ModTime that is no time or names a day that does not
// exist, and JSON cut off mid-object.
TEST(RcloneLsjson, MalformedListingsAreErrors) {
    for (const std::string bad :
         {"", "{}", "[1]", "[{\"IsDir\":false}]", "[{\"Path\":\"a\"}]", "[{\"Path\":\"\",\"IsDir\":false}]",
          "[{\"Path\":\"a\",\"IsDir\":\"no\"}]", "[{\"Path\":\"a\",\"IsDir\":false,\"ModTime\":\"yesterday\"}]",
          "[{\"Path\":\"a\",\"IsDir\":false,\"ModTime\":\"2026-02-30T00:00:00Z\"}]", "[{"}) {
        EXPECT_FALSE(rclone::parse_lsjson(bad, utc)) << bad;
    }
}

TEST(ContentPaths, SplitJoinAndOrder) {
    EXPECT_EQ(snapshots::split_content_path("docs/sub/a.txt").parent, "docs/sub");
    EXPECT_EQ(snapshots::split_content_path("docs/sub/a.txt").name, "a.txt");
    EXPECT_EQ(snapshots::split_content_path("docs").parent, "");
    EXPECT_EQ(snapshots::join_content_path("", "docs"), "docs");
    EXPECT_EQ(snapshots::join_content_path("docs", "a"), "docs/a");

    std::vector<Entry> entries;
    for (const char* p : {"docs-old", "docs/b", "Zeta", "docs/a/x", "docs", "docs/a", "é", "docs/a b"})
        entries.push_back({p, EntryType::File, 0, ""});
    // Paths compare component by component in byte order. docs/a/x sorts before docs/a b because a
    // is a prefix of a b, although a space is below a slash bytewise, and docs-old follows all of
    // docs for the same reason. Zeta leads because capitals are below lowercase letters, and é
    // comes last because its UTF-8 bytes are above ASCII.
    snapshots::sort_entries(entries);
    std::vector<std::string> order;
    for (const auto& e : entries) order.push_back(e.path);
    EXPECT_EQ(order,
              (std::vector<std::string>{"Zeta", "docs", "docs/a", "docs/a/x", "docs/a b", "docs/b", "docs-old", "é"}));
}

// Each line is a type letter, the size right-aligned in 12 columns, the time and the path. Folders
// show - for their size and get a trailing slash, and an empty time becomes blanks so the paths
// stay aligned. A backslash is escaped as \#134 only before #, so \x stays as it is. \xc3 followed
// by a dot is an incomplete sequence and gets one U+FFFD.
TEST(LsOutput, FixedWidthLines) {
    EXPECT_EQ(entry_line({"docs", EntryType::Folder, 0, "2026-12-15 13:04:47"}),
              "d            -  2026-12-15 13:04:47  docs/");
    EXPECT_EQ(entry_line({"docs/a.txt", EntryType::File, 1234, "2026-12-15 13:04:47"}),
              "-         1234  2026-12-15 13:04:47  docs/a.txt");
    EXPECT_EQ(entry_line({"docs/link", EntryType::Link, 12, "2026-12-15 13:04:47"}),
              "l           12  2026-12-15 13:04:47  docs/link");
    EXPECT_EQ(entry_line({"fifo", EntryType::Other, 0, ""}), "?            0                       fifo");
    // Fourteen digits overflow the 12 columns and push the rest of the line two columns to the
    // right.
    EXPECT_EQ(entry_line({"big", EntryType::File, 12345678901234, "2026-12-15 13:04:47"}),
              "- 12345678901234  2026-12-15 13:04:47  big");
    // One entry, one line; the form rsync uses for bytes it does not print.
    EXPECT_EQ(entry_line({"new\nline\x1b[31m\\#\\x", EntryType::File, 1, "2026-12-15 13:04:47"}),
              "-            1  2026-12-15 13:04:47  new\\#012line\\#033[31m\\#134#\\x");
    // Bytes that are not UTF-8: U+FFFD each, as rclone lists them.
    EXPECT_EQ(entry_line({"bad\xff\xfe name\xc3.txt", EntryType::File, 1, "2026-12-15 13:04:47"}),
              "-            1  2026-12-15 13:04:47  bad\uFFFD\uFFFD name\uFFFD.txt");
}

// Keys keep the order they are set in, and entries keep the given order. The type becomes a
// lowercase word and the writer escapes quotes in paths. An empty list still prints as [], and the
// recursion flag of the request does not appear.
TEST(LsOutput, JsonDocument) {
    const std::vector<Entry> entries = {{"docs", EntryType::Folder, 0, "2026-12-15 13:04:47"},
                                        {"docs/a \"b\".txt", EntryType::File, 3, "2026-12-15 13:04:48"},
                                        {"docs/l", EntryType::Link, 7, "2026-12-15 13:04:49"},
                                        {"docs/p", EntryType::Other, 0, "2026-12-15 13:04:50"}};
    EXPECT_EQ(ls_document("site", {"2026-12-15T13-04-47", "docs", false}, entries).dump(),
              R"({"target":"site","snapshot":"2026-12-15T13-04-47","path":"docs","entries":[)"
              R"({"path":"docs","type":"folder","size":0,"modified":"2026-12-15 13:04:47"},)"
              R"({"path":"docs/a \"b\".txt","type":"file","size":3,"modified":"2026-12-15 13:04:48"},)"
              R"({"path":"docs/l","type":"link","size":7,"modified":"2026-12-15 13:04:49"},)"
              R"({"path":"docs/p","type":"other","size":0,"modified":"2026-12-15 13:04:50"}]})");
    EXPECT_EQ(ls_document("site", {"S", "", false}, {}).dump(),
              R"({"target":"site","snapshot":"S","path":"","entries":[]})");
}

}  // namespace
}  // namespace quorvel
