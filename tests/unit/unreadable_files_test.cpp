// Which errors of rsync and rclone concern single source files that could not
// be read (the snapshot is made without them) and which fail the run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rclone/parse.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/unreadable.hpp"

using namespace quorvel;
using Names = std::vector<std::string>;

namespace {

// Each case holds one stderr text. A set value lists the expected names in order, and nullopt
// means the run must fail.
struct Case {
    const char* what;
    std::string stderr_text;
    std::optional<Names> unreadable;  // nothing: the run fails
};

// This is the summary line rsync prints for exit 23. It names no file, so on its own it yields
// nullopt.
constexpr const char* k_rsync_summary =
    "rsync error: some files/attrs were not transferred (see previous errors) (code 23) at main.c(1394) "
    "[sender=3.5.0]\n";

}  // namespace

// rsync after exit 23: its sender's open failures name source files; anything
// on the receiving side, a read error of the disk or an unknown error line
// keeps the run failing.
TEST(UnreadableFiles, RsyncErrorLines) {
    // Names come only from sender open failures with Permission denied and from opendir failures,
    // and the [sender] tag may be missing. An Input/output error, a receiver or generator line, or
    // rsync's own ERROR line makes the whole result nullopt, even beside a named file. The
    // link-dest notice, the IO error notice and the vanished-file line are passed over. A file
    // reported twice is listed once, and its name keeps the backslash-escaped quotes as rsync
    // printed them.
    const std::vector<Case> cases = {
        {"an unreadable file",
         std::string("rsync: [sender] send_files failed to open \"/home/me/docs/secret.txt\": Permission denied "
                     "(13)\n") +
             k_rsync_summary,
         Names{"/home/me/docs/secret.txt"}},
        {"an unreadable folder, a file twice, and lines that say nothing of their own",
         std::string("--link-dest arg does not exist: ../latest\n"
                     "rsync: [sender] opendir \"/home/me/docs/closed\" failed: Permission denied (13)\n"
                     "IO error encountered -- skipping file deletion\n"
                     "file has vanished: \"/home/me/docs/tmp.swp\"\n"
                     "rsync: [sender] send_files failed to open \"/home/me/docs/a \\\"b\\\".txt\": Permission "
                     "denied (13)\n"
                     "rsync: [sender] send_files failed to open \"/home/me/docs/a \\\"b\\\".txt\": Permission "
                     "denied (13)\n") +
             k_rsync_summary,
         Names{"/home/me/docs/closed", "/home/me/docs/a \\\"b\\\".txt"}},
        {"an older rsync without the role", "rsync: send_files failed to open \"/x\": Permission denied (13)\n",
         Names{"/x"}},
        {"a read error of the disk", "rsync: [sender] send_files failed to open \"/x\": Input/output error (5)\n",
         std::nullopt},
        {"a read error while mapping a file",
         "rsync: [sender] read errors mapping \"/home/me/db\": Input/output error (5)\n", std::nullopt},
        {"the destination cannot be written",
         std::string("rsync: [sender] send_files failed to open \"/x\": Permission denied (13)\n"
                     "rsync: [receiver] mkstemp \"/srv/b/.incomplete-1/docs/.a.txt.Xy\" failed: Permission denied "
                     "(13)\n") +
             k_rsync_summary,
         std::nullopt},
        {"attributes not set on the destination",
         "rsync: [generator] set_acl: sys_acl_set_file(docs, ACL_TYPE_ACCESS): Operation not supported (95)\n",
         std::nullopt},
        {"an error line of rsync's own", "ERROR: docs/a.txt failed verification -- update discarded.\n", std::nullopt},
        {"exit 23 without any named file", k_rsync_summary, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = rsync::unreadable_sources(c.stderr_text);
        // ASSERT stops the case on a mismatch, so *c.unreadable is only read when both sides hold
        // a value.
        ASSERT_EQ(found.has_value(), c.unreadable.has_value()) << c.what;
        if (found) EXPECT_EQ(found->names, *c.unreadable) << c.what;
    }
}

TEST(UnreadableFiles, RsyncCountsTheListedRegularFiles) {
    // The count after "reg:" is read from the Number of files line, including its thousands
    // separator. That line without "reg:" gives 0, and text without that line gives nullopt.
    EXPECT_EQ(
        rsync::regular_files_listed("\nNumber of files: 1,208 (reg: 1,200, dir: 8)\nNumber of created files: 3\n"),
        1200u);
    EXPECT_EQ(rsync::regular_files_listed("Number of files: 3 (dir: 3)\n"), 0u);
    EXPECT_EQ(rsync::regular_files_listed("sent 10 bytes\n"), std::nullopt);
    // names holds both the folder and the file, but files counts only the file.
    const auto found = rsync::unreadable_sources(
        "rsync: [sender] opendir \"/d\" failed: Permission denied (13)\n"
        "rsync: [sender] send_files failed to open \"/d2/f\": Permission denied (13)\n");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->files, 1u);  // the folder is no file
}

// rclone: the entries of the last attempt whose errors are of the source side
// alone; any other error (the destination, the connection, a read error)
// keeps the copy failing.
TEST(UnreadableFiles, RcloneLogLines) {
    // This closing attempt line is shared by several cases below.
    const std::string attempt_end = "2026/12/16 18:16:44 ERROR : Attempt 1/1 failed with 2 errors and: x\n";
    // Only the errors after the last-but-one "Attempt n/m failed" line count, so x.rclonelink from
    // the first attempt is dropped. A text with no attempt line is read whole. Names are the
    // entries as rclone logs them, such as "locked.txt" rather than its source path. A source open
    // failure with permission denied, a file whose size changed, and a folder that could not be
    // opened give names. The not-deleting notice, a SetModTime line and the summaries are passed
    // over. A write failure, a refused connection, an input/output error, a failure to create the
    // file system, or no named entry at all gives nullopt.
    const std::vector<Case> cases = {
        {"an unreadable file and a name rclone takes for a stored link, with three attempts",
         "2026/12/16 18:16:44 ERROR : x.rclonelink: Failed to read link size: readlink /s/x: no such file or "
         "directory\n"
         "2026/12/16 18:16:44 ERROR : locked.txt: Failed to copy: failed to open source object: open "
         "/s/locked.txt: permission denied\n"
         "2026/12/16 18:16:44 ERROR : x.rclonelink: Failed to copy: failed to open source object: readlink /s/x: "
         "no such file or directory\n"
         "2026/12/16 18:16:44 INFO  : a.txt: Copied (new)\n"
         "2026/12/16 18:16:44 ERROR : Attempt 1/3 failed with 2 errors and: failed to open source object\n"
         "2026/12/16 18:16:44 ERROR : locked.txt: Failed to copy: failed to open source object: open "
         "/s/locked.txt: permission denied\n"
         "2026/12/16 18:16:44 ERROR : Attempt 2/3 failed with 1 errors and: failed to open source object\n"
         "2026/12/16 18:16:45 ERROR : locked.txt: Failed to copy: failed to open source object: open "
         "/s/locked.txt: permission denied\n"
         "2026/12/16 18:16:45 ERROR : Attempt 3/3 failed with 1 errors and: failed to open source object\n"
         "Errors:                 1 (retrying may help)\n"
         "2026/12/16 18:16:45 Failed to copy with 1 errors: last error was: failed to open source object\n",
         Names{"locked.txt"}},
        {"a file that kept growing, an unreadable folder and the deletions skipped for it",
         "2026/12/16 18:16:44 ERROR : logs/big.log: Failed to copy: can't copy - source file is being updated "
         "(size changed from 10 to 20)\n"
         "2026/12/16 18:16:44 ERROR : closed: failed to open directory \"closed\": open /s/closed: permission "
         "denied\n"
         "2026/12/16 18:16:44 ERROR : Local file system at /b/s: not deleting files as there were IO errors\n" +
             attempt_end + "2026/12/16 18:16:44 Failed to sync with 2 errors: last error was: x\n",
         Names{"logs/big.log", "closed"}},
        {"a single-file source",
         "2026/12/16 18:16:47 ERROR : locked.txt: Failed to copy: failed to open source "
         "object: open /s/locked.txt: permission denied\n2026/12/16 18:16:47 Failed to "
         "copyto: failed to open source object: open /s/locked.txt: permission denied\n",
         Names{"locked.txt"}},
        {"an unreadable file on a server that keeps no folder times",
         "2026/12/17 08:35:12 ERROR : ftp://127.0.0.1:2121/d/s/2026-12-17T08-35-12/docs: SetModTime is not "
         "supported\n"
         "2026/12/16 18:16:47 ERROR : locked.txt: Failed to copy: failed to open source "
         "object: open /s/locked.txt: permission denied\n" +
             attempt_end,
         Names{"locked.txt"}},
        {"a full destination beside an unreadable file",
         "2026/12/16 18:16:44 ERROR : locked.txt: Failed to copy: failed to open source object: permission "
         "denied\n"
         "2026/12/16 18:16:44 ERROR : big.bin: Failed to copy: write /b/big.bin: no space left on device\n" +
             attempt_end,
         std::nullopt},
        {"a lost connection",
         "2026/12/16 18:16:44 ERROR : a.txt: Failed to copy: update stor: dial tcp "
         "127.0.0.1:2121: connect: connection refused\n" +
             attempt_end,
         std::nullopt},
        {"a read error of the disk",
         "2026/12/16 18:16:44 ERROR : a.txt: Failed to copy: failed to open source "
         "object: open /s/a.txt: input/output error\n",
         std::nullopt},
        {"the destination itself", "2026/12/16 18:16:44 Failed to create file system for \"/b\": permission denied\n",
         std::nullopt},
        {"no error named an entry", "2026/12/16 18:16:44 Failed to copy: directory not found\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(rclone::unreadable_entries(c.stderr_text), c.unreadable) << c.what;
}

// unreadable_summary lists at most ten names, then "… and N more". unreadable_lines gives a
// header, one indented line per listed name and that trailer, so twelve files give 1 + 10 + 1 = 12
// lines.
TEST(UnreadableFiles, SummaryNamesTheFirstTen) {
    Names files;
    for (int i = 1; i <= 12; ++i) files.push_back("/f" + std::to_string(i));
    EXPECT_EQ(snapshots::unreadable_summary({"/a", "/b"}), "2 file(s) could not be read: /a, /b");
    EXPECT_EQ(snapshots::unreadable_summary(files),
              "12 file(s) could not be read: /f1, /f2, /f3, /f4, /f5, /f6, /f7, /f8, /f9, /f10, … and 2 more");
    const auto lines = snapshots::unreadable_lines("S", files);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "  warning: 12 file(s) could not be read and are not in snapshot S:");
    EXPECT_EQ(lines[1], "    /f1");
    EXPECT_EQ(lines.back(), "    … and 2 more");
}
