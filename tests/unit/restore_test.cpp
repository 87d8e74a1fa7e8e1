// The pure parts of `restore`: the rsync command line, the remote command that
// finds what to copy, and the reading of rsync's and rclone's output (texts
// as rsync 3.5 and rclone 1.60 print them).
#include <gtest/gtest.h>

#include <algorithm>

#include "rclone/restore.hpp"
#include "rsync/restore.hpp"
#include "ssh/remote.hpp"

namespace quorvel {
namespace {

using Args = std::vector<std::string>;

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

snapshots::RestoreRequest request() {
    snapshots::RestoreRequest r;
    r.snapshot = "2025-03-09T21-00-00";
    r.to = "/home/me/back";
    return r;
}

TEST(RsyncRestoreArgs, KeepsWhatTheBackupKeptAndNeverReplaces) {
    const std::string shell =
        "quorvel-ssh -p 2222 -i /keys/id -o StrictHostKeyChecking=accept-new -o ConnectTimeout=8 -o "
        "ServerAliveInterval=15 -o ServerAliveCountMax=4";
    EXPECT_EQ(rsync::restore_args(nas(), request()),
              (Args{"-aAX", "--recursive", "--from0", "--files-from=-", "--protect-args", "--timeout=300",
                    "--info=skip1", "--no-owner", "--no-group", "--ignore-existing", "--out-format=%i %b %n",
                    "--temp-dir=/home/me/back/.quorvel-restore-my_nas", "--bwlimit=2M", "-e", shell, "--",
                    "me@nas.local:/srv/it's/my nas/2025-03-09T21-00-00/", "/home/me/back/"}));

    // A root login kept owners; --overwrite rewrites every file; a dry run
    // has no staging folder.
    auto root = nas();
    root.user = "root";
    auto r = request();
    r.overwrite = true;
    r.dry_run = true;
    r.to = "-x";
    const Args args = rsync::restore_args(root, r);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--no-owner"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--ignore-times"), 1);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--ignore-existing"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--dry-run"), 1);
    EXPECT_TRUE(std::none_of(args.begin(), args.end(), [](const auto& a) { return a.starts_with("--temp-dir"); }));
    EXPECT_EQ(args.back(), "./-x/");
    EXPECT_EQ(rsync::files_from({"docs", "-a\nb"}), std::string("docs\0-a\nb\0", 10));
}

TEST(RsyncRestoreOutput, CountsWrittenKeptAndFailedFiles) {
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
    const auto outcome = rsync::read_restore_output(out, err, 23);
    EXPECT_EQ(outcome.counts, (snapshots::RestoreCounts{3, 1, 1}));
    EXPECT_EQ(outcome.restored_paths, (Args{"docs/a b.txt", "docs/link", "docs/café.txt"}));
    // A partial transfer always counts at least one failure.
    EXPECT_EQ(rsync::read_restore_output("", "", 23).counts, (snapshots::RestoreCounts{0, 0, 1}));
    EXPECT_EQ(rsync::read_restore_output("", "", 0).counts, (snapshots::RestoreCounts{}));
}

TEST(RemoteRestoreCommands, QuoteEveryPath) {
    EXPECT_EQ(ssh::missing_paths_command("/srv/it's/nas/S", {"docs/a b", "-x"}),
              "cd '/srv/it'\\''s/nas/S' || exit 3; for p in 'docs/a b' './-x'; do if [ ! -e \"$p\" ] && [ ! -L "
              "\"$p\" ]; then printf '%s\\0' \"${p#./}\"; fi; done");
    EXPECT_EQ(ssh::entry_names_command("-d/S"),
              "cd './-d/S' || exit 3; for p in * .[!.]* ..?*; do if [ -e \"$p\" ] || [ -L \"$p\" ]; then printf "
              "'%s\\0' \"$p\"; fi; done");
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
    EXPECT_EQ(rclone::restore_copy_command(t, r, "docs/a b", true, "/to/.s").args,
              (Args{"copy", "-v", "--links", "--create-empty-src-dirs", "--ignore-existing", "--bwlimit=1M", "--",
                    "/b/site/2025-03-09T21-00-00/docs/a b", "/to/.s/docs/a b"}));
    r.dry_run = true;
    r.overwrite = true;
    EXPECT_EQ(rclone::restore_copy_command(t, r, "", false, "/to").args,
              (Args{"copyto", "--dry-run", "-vv", "--links", "--ignore-times", "--bwlimit=1M", "--",
                    "/b/site/2025-03-09T21-00-00", "/to"}));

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

}  // namespace
}  // namespace quorvel
