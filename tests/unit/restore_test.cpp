// The pure parts of `restore`: the rsync command line, the remote command that
// finds what to copy, and the reading of rsync's and rclone's output (texts
// as rsync 3.5 and rclone 1.60 print them), and which staged files an rclone
// restore puts in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "rclone/restore.hpp"
#include "rsync/restore.hpp"
#include "ssh/remote.hpp"
#include "support/ssh_options.hpp"
#include "support/temp_folder.hpp"

namespace quorvel {
namespace {

using Args = std::vector<std::string>;

// Builds a target whose name has a space, whose dest has a quote and a trailing slash, and whose
// bwlimit is padded. The expected arguments therefore show the name kept as written inside the
// remote path, and the limit trimmed to "--bwlimit=2M".
config::Target nas() {
    config::Target t;
    t.name = "my nas";
    t.host = "nas.local";
    t.user = "me";
    t.port = 2222;
    t.key = "/keys/id";
    t.dest = "/srv/it's/";
    t.bwlimit = " 2M ";
    return t;
}

// Only the snapshot and the destination are set. Overwrite, dry run and progress keep their
// defaults, so the first expectation below shows the arguments a plain restore gets.
snapshots::RestoreRequest request() {
    snapshots::RestoreRequest r;
    r.snapshot = "2025-03-09T21-00-00";
    r.to = "/home/me/back";
    return r;
}

TEST(RsyncRestoreArgs, KeepsWhatTheBackupKeptAndNeverReplaces) {
    // The -e shell takes the port and key from the target and ends with the shared ssh bounds from
    // test support. The expected string therefore follows those bounds whatever they hold.
    const std::string shell =
        "quorvel-ssh -p 2222 -i /keys/id -o StrictHostKeyChecking=accept-new " + test::joined(test::k_ssh_bounds);
    // In the expected list, names come from standard input separated by NUL bytes, and files
    // already present are skipped through --ignore-existing. The staging folder is named after the
    // target, with its space turned into an underscore. The source after "--" is dest, target name
    // and snapshot joined, with a trailing slash so rsync copies the snapshot's contents.
    EXPECT_EQ(rsync::restore_args(nas(), request()),
              (Args{"-aAX", "--recursive", "--from0", "--files-from=-", "--protect-args", "--timeout=300",
                    "--exclude=.quorvel-partial/", "--info=skip1", "--no-owner", "--no-group", "--ignore-existing",
                    "--out-format=%i %b %n", "--temp-dir=/home/me/back/.quorvel-restore-my_nas", "--bwlimit=2M", "-e",
                    shell, "--", "me@nas.local:/srv/it's/my nas/2025-03-09T21-00-00/", "/home/me/back/"}));

    // A root login kept owners; --overwrite rewrites every file; a dry run
    // has no staging folder.
    auto root = nas();
    root.user = "root";
    auto r = request();
    r.overwrite = true;
    r.dry_run = true;
    // A destination starting with a dash must come back as "./-x/", so rsync cannot read it as an
    // option.
    r.to = "-x";
    const Args args = rsync::restore_args(root, r);
    // Each flag is counted rather than the whole list compared. The root login drops --no-owner,
    // and overwrite swaps --ignore-existing for --ignore-times.
    EXPECT_EQ(std::count(args.begin(), args.end(), "--no-owner"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--ignore-times"), 1);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--ignore-existing"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--dry-run"), 1);
    EXPECT_TRUE(std::none_of(args.begin(), args.end(), [](const auto& a) { return a.starts_with("--temp-dir"); }));
    EXPECT_EQ(args.back(), "./-x/");
    // The explicit length of 10 is needed because the expected text holds NUL bytes. Every name,
    // the last one too, ends in a NUL, so a newline or a leading dash inside a name passes through
    // unchanged.
    EXPECT_EQ(rsync::files_from({"docs", "-a\nb"}), std::string("docs\0-a\nb\0", 10));
}

TEST(RsyncRestoreOutput, CountsWrittenKeptAndFailedFiles) {
    // The lines use the "%i %b %n" out-format. The ">f" and "cL" lines are the written files. The
    // "cd" and ".d" directory lines count as nothing. The "exists" line is a file left in place.
    const std::string out =
        "cd+++++++++ 0 docs/\n"
        ">f+++++++++ 6 docs/a b.txt\n"
        "cL+++++++++ 0 docs/link\n"
        ".d..t...... 0 docs/sub/\n"
        ">f.st...... 3 docs/caf\\#303\\#251.txt\n"
        "docs/kept.txt exists (file change)\n";
    const std::string err =
        "rsync: [receiver] mkstemp \"/r/.q/x.txt\" failed: Permission denied (13)\n"
        "rsync error: some files/attrs were not transferred (see previous errors) (code 23) at main.c(1338) "
        "[generator=3.5.0]\n";
    // Traced, the counts are written, kept, failed, in the order the test's name lists them. That
    // gives 3 written from the two ">f" lines and the "cL" line, 1 kept from the "exists" line,
    // and 1 failed from the mkstemp error on standard error.
    const auto outcome = rsync::read_restore_output(out, err, 23);
    EXPECT_EQ(outcome.counts, (snapshots::RestoreCounts{3, 1, 1}));
    // Paths follow the output's order, and the name that rsync printed with backslash escapes is
    // expected back unescaped.
    EXPECT_EQ(outcome.restored_paths, (Args{"docs/a b.txt", "docs/link", "docs/café.txt"}));
    // A partial transfer always counts at least one failure.
    EXPECT_EQ(rsync::read_restore_output("", "", 23).counts, (snapshots::RestoreCounts{0, 0, 1}));
    // A clean exit with no output gives all-zero counts.
    EXPECT_EQ(rsync::read_restore_output("", "", 0).counts, (snapshots::RestoreCounts{}));
}

TEST(RsyncRestoreArgs, ProgressAddsTheTotalProgressLineOnly) {
    // The same request is built with and without progress, so the only difference allowed is one
    // inserted option.
    auto r = request();
    const Args plain = rsync::restore_args(nas(), r);
    r.progress = true;
    Args expected = plain;
    // --info=progress2 goes right after --info=skip1, and nothing else in the list moves.
    expected.insert(std::find(expected.begin(), expected.end(), "--info=skip1") + 1, "--info=progress2");
    EXPECT_EQ(rsync::restore_args(nas(), r), expected);
    // A dry run with progress still carries both --info=progress2 and --dry-run exactly once.
    r.dry_run = true;
    const Args dry = rsync::restore_args(nas(), r);
    EXPECT_EQ(std::count(dry.begin(), dry.end(), "--info=progress2"), 1);
    EXPECT_EQ(std::count(dry.begin(), dry.end(), "--dry-run"), 1);
}

// rsync's output with --info=progress2 as it writes it: every progress report
// starts with a carriage return, the closing part of a finished file's report
// is padded to the longest so far, and the names of kept files may run
// straight on after a report. Progress is never counted; names that read like
// progress still are.
TEST(RsyncRestoreOutput, LeavesLiveProgressOut) {
    // Each case holds rsync's raw output and the counts and restored paths it must give.
    struct Case {
        std::string name;
        std::string out;
        snapshots::RestoreCounts counts;
        Args paths;
    };
    // Two progress reports in one line, each begun by a carriage return and closed by one newline.
    // None of it is a file name.
    const std::string progress_only =
        "\r         32,768   1%    0.00kB/s    0:00:00  \r      3,000,000  99%   52.40MB/s    0:00:00 (xfr#1, "
        "to-chk=2/4)\n";
    // Worked case "names that read like progress": the three ">f" lines count as 3 written, even
    // though one name holds "to-chk=". The space-led line ending in " exists" is 1 kept. The lines
    // begun by "\r" are reports and count as nothing.
    const std::vector<Case> cases = {
        {"progress alone", progress_only + "\r      3,000,009 100%  238.42MB/s    0:00:00 (xfr#5, to-chk=0/6)", {}, {}},
        {"between itemized lines",
         "cd+++++++++ 0 d/\n" + progress_only + ">f+++++++++ 3000407 d/big\n" +
             "\r      3,000,000  99%   52.40MB/s    0:00:00 (xfr#1, to-chk=0/4)\r      3,000,004  99%   52.40MB/s "
             "   0:00:00 (xfr#2, ir-chk=1/4)\n>f+++++++++ 47 d/new\n"
             "\r      3,000,007 100%   52.40MB/s    0:00:00 (xfr#3, to-chk=0/4)\n",
         {2, 0, 0},
         {"d/big", "d/new"}},
        {"kept files before the progress",
         "d/big exists\nd/small exists\n\r              4   0%    0.00kB/s    0:00:00 (xfr#1, to-chk=1/7)\n"
         ">f+++++++++ 47 d/new\n\r              4   0%    0.00kB/s    0:00:00 (xfr#1, to-chk=0/7)\n",
         {1, 2, 0},
         {"d/new"}},
        {"kept files straight after a report (as rsync writes them)",
         "\r              0   0%    0.00kB/s    0:00:00 (xfr#0, to-chk=16/17)docs/sub/secret.bin exists\n"
         "\r              0   0%    0.00kB/s    0:00:00  docs/a exists\n"
         "\r              0   0%    0.00kB/s    0:00:00 (xfr#0, to-chk=2/17) "
         "\r              0   0%    0.00kB/s  ??:??:?? (xfr#0, to-chk=0/17)   docs/ b exists\n",
         {0, 3, 0},
         {}},
        {"a shorter closing part is padded, a name may start with spaces",
         "\r             23   0%   22.46kB/s    0:00:00 (xfr#3, to-chk=13/17)\n"
         "\r             36   0%   35.16kB/s    0:00:00 (xfr#4, to-chk=9/17)  two spaces exists\n"
         "\r      3,145,775  96%   12.82MB/s    0:00:00 (xfr#6, to-chk=10/17)\n>f+++++++++ 5   lead\n",
         {1, 1, 0},
         {"  lead"}},
        {"names that read like progress",
         ">f+++++++++ 45 d/  1,234 100%    0.00kBs    0:00:00 (xfr#1, to-chk=0\n"
         "\r              2   0%    0.00kB/s    0:00:00 (xfr#1, to-chk=3/6)\n"
         ">f+++++++++ 45 d/ to-chk=1 exists\n>f+++++++++ 45 d/cr\\#015name\n"
         "  9,999 100% 1.00kBs 0:00:00 (xfr#1, ir-chk=0 exists\n"
         "\r          9,999 100%    1.00kB/s    0:00:00 (xfr#3, to-chk=0/6)",
         {3, 1, 0},
         {"d/  1,234 100%    0.00kBs    0:00:00 (xfr#1, to-chk=0", "d/ to-chk=1 exists", "d/cr\rname"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // message_lines must remove every carriage return. No line it returns may still look like
        // a report, meaning it starts with a space and holds "-chk=", unless it ends in " exists"
        // and so names a kept file.
        for (const auto& line : rsync::message_lines(c.out)) {
            EXPECT_EQ(line.find('\r'), std::string::npos) << line;
            EXPECT_FALSE(line.starts_with(" ") && line.find("-chk=") != std::string::npos && !line.ends_with(" exists"))
                << line;
        }
        // The whole output is read at once with no error text and exit 0, so no failure is
        // counted.
        const auto outcome = rsync::read_restore_output(c.out, "", 0);
        EXPECT_EQ(outcome.counts, c.counts);
        EXPECT_EQ(outcome.restored_paths, c.paths);
        // Read a line at a time as a restore without progress reads them:
        // the same counts, and no path kept unless asked for.
        for (const bool keep_paths : {false, true}) {
            // RestoreLines is fed the same lines one at a time. finish is called on an rvalue, so
            // lines is not used after it. Paths are only collected when keep_paths is true.
            rsync::RestoreLines lines(keep_paths);
            for (const auto& line : rsync::message_lines(c.out)) lines.add(line);
            const auto streamed = std::move(lines).finish("", 0);
            EXPECT_EQ(streamed.counts, c.counts);
            EXPECT_EQ(streamed.restored_paths, keep_paths ? c.paths : Args{});
        }
    }
}

// The remote look-ups themselves run on a shell with the other remote commands.
TEST(RemoteRestoreCommands, OutputSplitAtNulBytes) {
    // The trailing NUL ends the last item without leaving an empty one, and empty input gives an
    // empty list.
    EXPECT_EQ(ssh::nul_separated(std::string("a b\0-x\0", 7)), (Args{"a b", "-x"}));
    EXPECT_EQ(ssh::nul_separated(""), Args{});
}

TEST(RcloneRestore, CopyCommandAndReport) {
    config::Target t;
    t.name = "site";
    t.backend = config::Backend::Rclone;
    t.dest = "/b";
    t.bwlimit = "1M";
    auto r = request();
    // With the flag true the verb is copy and empty folders are created. The destination is the
    // staging folder, addressed as a local remote with links=false, with the item's path appended.
    EXPECT_EQ(rclone::restore_copy_command(t, r, "docs/a b", true, "/to/.s").args,
              (Args{"copy", "-v", "--links", "--create-empty-src-dirs", "--ignore-existing", "--bwlimit=1M", "--",
                    "/b/site/2025-03-09T21-00-00/docs/a b", ":local,links=false:/to/.s/docs/a b"}));
    r.dry_run = true;
    r.overwrite = true;
    // With an empty item and the flag false, the verb is copyto and the source is the snapshot
    // root itself. Dry run adds --dry-run and -vv, and overwrite gives --ignore-times in place of
    // --ignore-existing.
    EXPECT_EQ(rclone::restore_copy_command(t, r, "", false, "/to").args,
              (Args{"copyto", "--dry-run", "-vv", "--links", "--ignore-times", "--bwlimit=1M", "--",
                    "/b/site/2025-03-09T21-00-00", "/to"}));

    // The dry-run NOTICE gives a would-copy name, and the name stays whole even with its own ": ".
    // The DEBUG line adds one to would_skip. The file that failed twice is listed once. The
    // "Attempt 2/3" line names no file and adds nothing.
    const auto report = rclone::read_copy_report(
        "2026/12/15 13:22:56 NOTICE: docs/a: b.txt: Skipped copy as --dry-run is set (size 2)\n"
        "2026/12/15 13:22:56 DEBUG : docs/kept.txt: Destination exists, skipping\n"
        "2026/12/15 13:22:56 ERROR : docs/x.txt: Failed to copy: permission denied\n"
        "2026/12/15 13:22:57 ERROR : docs/x.txt: Failed to copy: permission denied\n"
        "2026/12/15 13:22:57 ERROR : Attempt 2/3 failed with 1 errors and: permission denied\n");
    EXPECT_EQ(report.would_copy, Args{"docs/a: b.txt"});
    EXPECT_EQ(report.would_skip, 1u);
    EXPECT_EQ(report.failed, Args{"docs/x.txt"});
}

TEST(RcloneRestore, ProgressStatisticsRightAfterTheVerb) {
    config::Target t;
    t.name = "site";
    t.backend = config::Backend::Rclone;
    t.dest = "/b";
    auto r = request();
    const Args plain = rclone::restore_copy_command(t, r, "docs", true, "/to").args;
    r.progress = true;
    Args expected = plain;
    // The three statistics options go in at index 1, right after the verb, before every other
    // option.
    expected.insert(expected.begin() + 1, {"--stats=1s", "--stats-one-line", "--stats-log-level=NOTICE"});
    EXPECT_EQ(rclone::restore_copy_command(t, r, "docs", true, "/to").args, expected);
    r.dry_run = true;
    // Here the statistics options also come before --dry-run. Without overwrite the flag is
    // --ignore-existing, and the copyto destination is the folder plus the item's path.
    EXPECT_EQ(rclone::restore_copy_command(t, r, "a.txt", false, "/to").args,
              (Args{"copyto", "--stats=1s", "--stats-one-line", "--stats-log-level=NOTICE", "--dry-run", "-vv",
                    "--links", "--ignore-existing", "--", "/b/site/2025-03-09T21-00-00/a.txt", "/to/a.txt"}));
}

// rclone's statistics lines of live progress among its messages (as rclone
// 1.60 writes them with --stats-one-line) are neither counted nor names; a
// file named like one still counts.
TEST(RcloneRestore, ReportLeavesStatisticsLinesOut) {
    // Three one-line statistics lines: transferred size over total, percent, speed and ETA, the
    // last with a transfer count and an error count.
    const std::string stats =
        "2026/12/15 17:26:35 NOTICE:     1.027 MiB / 2.861 MiB, 36%, 0 B/s, ETA -\n"
        "2026/12/15 17:26:36 NOTICE:     2.861 MiB / 2.861 MiB, 100%, 1.013 MiB/s, ETA 0s\n"
        "2026/12/15 17:26:36 NOTICE:     0 B / 0 B, -, 0 B/s, ETA - (xfr#0/1), 1 errors\n";
    struct Case {
        std::string name;
        std::string err;
        Args would_copy;
        std::uint64_t would_skip;
        Args failed;
    };
    // In each case the statistics lines add nothing. Only the Skipped, Destination exists and
    // Failed to copy lines change the report.
    const std::vector<Case> cases = {
        {"statistics alone", stats, {}, 0, {}},
        {"among a dry run's lines",
         stats + "2026/12/15 17:26:34 NOTICE: d/big: Skipped copy as --dry-run is set (size 2.861Mi)\n" + stats +
             "2026/12/15 17:26:34 DEBUG : d/small: Destination exists, skipping\n" + stats,
         {"d/big"},
         1,
         {}},
        {"among a copy's lines",
         "2026/12/15 17:26:34 INFO  : d/new: Copied (new)\n" + stats +
             "2026/12/15 17:26:37 ERROR : d/x: Failed to copy: permission denied\n" + stats,
         {},
         0,
         {"d/x"}},
        {"names that read like statistics",
         "2026/12/15 17:26:34 NOTICE: d/    1.0 MiB / 2.8 MiB, 36%, 0 B, ETA -: Skipped copy as --dry-run is set "
         "(size 2)\n"
         "2026/12/15 17:26:34 DEBUG :     1.0 MiB / 2.8 MiB, 36%, 0 B, ETA -: Destination exists, skipping\n" +
             stats,
         {"d/    1.0 MiB / 2.8 MiB, 36%, 0 B, ETA -"},
         1,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = rclone::read_copy_report(c.err);
        EXPECT_EQ(report.would_copy, c.would_copy);
        EXPECT_EQ(report.would_skip, c.would_skip);
        EXPECT_EQ(report.failed, c.failed);
    }
}

// The paths rclone names while copying an item, below the snapshot root.
TEST(RcloneRestore, LoggedNamesBelowTheSnapshotRoot) {
    // With the flag true the logged name is joined below the item, and an empty item leaves it
    // unchanged. With the flag false the item is itself the path, and rclone logs only its base
    // name.
    EXPECT_EQ(rclone::path_in_snapshot("", true, "docs/a.txt"), "docs/a.txt");
    EXPECT_EQ(rclone::path_in_snapshot("docs/sub", true, "a.txt"), "docs/sub/a.txt");
    EXPECT_EQ(rclone::path_in_snapshot("docs/a.txt", false, "a.txt"), "docs/a.txt");
}

// Only complete files leave the staging folder: a file shorter than the
// listing says, or one rclone gave up on, stays out of place; each file
// counts once.
TEST(RcloneRestore, OnlyCompleteFilesArePutInPlace) {
    namespace fs = std::filesystem;
    // A temporary folder holds a staging tree and a destination tree. The destination already has
    // a differing kept.txt.
    const test::TempFolder tmp("staged");
    const std::string root = tmp.root();
    const auto write = [&](const std::string& rel, const std::string& text) { tmp.write(rel, text); };
    write("staging/docs/ok.txt", "hello");
    write("staging/docs/short.bin", "");        // cut short by a full disk
    write("staging/docs/given-up.txt", "abc");  // of full size, but rclone gave up on it
    write("staging/docs/other form.txt", "x");  // a name the listing gives in another form
    write("staging/docs/kept.txt", "new");
    write("to/docs/kept.txt", "mine");
    rclone::StagedChecks checks;
    // sizes gives the size each listed file must have in staging. failed lists the paths rclone
    // gave up on, one of which was never staged at all.
    checks.sizes = {{"docs/ok.txt", 5}, {"docs/short.bin", 10}, {"docs/given-up.txt", 3}, {"docs/kept.txt", 3}};
    checks.failed = {"docs/given-up.txt", "docs/never-staged.txt"};

    // Traced, 2 are placed: ok.txt, and "other form.txt", which no check names. 1 is kept:
    // kept.txt, already at the destination without overwrite. 3 failed: short.bin (0 of 10 bytes),
    // given-up.txt, and never-staged.txt. given-up.txt is both full size and failed, yet it counts
    // only once.
    const auto counts = rclone::move_into_place(root + "/staging", root + "/to", false, checks);
    EXPECT_EQ(counts, (snapshots::RestoreCounts{2, 1, 3}));
    EXPECT_TRUE(fs::exists(root + "/to/docs/ok.txt"));
    EXPECT_TRUE(fs::exists(root + "/to/docs/other form.txt"));
    EXPECT_FALSE(fs::exists(root + "/to/docs/short.bin"));
    EXPECT_FALSE(fs::exists(root + "/to/docs/given-up.txt"));
    // The destination keeps its own four-byte "mine", not the staged "new".
    EXPECT_EQ(fs::file_size(root + "/to/docs/kept.txt"), 4u);
}

}  // namespace
}  // namespace quorvel
