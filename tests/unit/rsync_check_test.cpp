/*
 * Covers the checksum comparison between local sources and a finished snapshot.
 * `itemized_differences` reads rsync `--itemize-changes` output and keeps the paths of files that
 * would be sent or received. `rsync_check_args` builds the dry-run, checksum-based command line
 * aimed at a snapshot folder named under the target. Transfer-only settings such as the bandwidth
 * limit stay out of it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rsync/rsync.hpp"
#include "support/scoped_env.hpp"
#include "support/ssh_options.hpp"

using namespace quorvel;
using Paths = std::vector<std::string>;

// Only lines whose code starts with `<` or `>` and has `f` second count. Directory creations
// (`cd`), attribute-only changes (`.f`, `.d`), blanks and summary lines are skipped. The path is
// everything after the 11-character code and one space, so inner, leading and trailing spaces are
// kept, while a `\r` before the newline is dropped.
TEST(RsyncCheck, CountsOnlySentOrReceivedFiles) {
    const std::string itemized =
        "sending incremental file list\n"
        "<fc........ docs/a.txt\n"
        "<f+++++++++ docs/new.txt\n"
        "cd+++++++++ docs/newdir/\n"
        "<f+++++++++ docs/newdir/inner.txt\n"
        ".f...p..... x\n"
        ".d..t...... docs/\n"
        ">f.st...... pulled.bin\r\n"
        "\n"
        "<f+++++++++ My Music/track one.mp3\n"
        "<f+++++++++  lead and trail \n"
        "\n"
        "sent 1,234 bytes  received 56 bytes  2,580.00 bytes/sec\n"
        "total size is 9  speedup is 0.01 (DRY RUN)\n";
    EXPECT_EQ(rsync::itemized_differences(itemized),
              (Paths{"docs/a.txt", "docs/new.txt", "docs/newdir/inner.txt", "pulled.bin", "My Music/track one.mp3",
                     " lead and trail "}));
}

// Output with only directory lines, or none at all, yields no files.
TEST(RsyncCheck, NothingToSendCountsNothing) {
    EXPECT_TRUE(rsync::itemized_differences("").empty());
    EXPECT_TRUE(rsync::itemized_differences("cd+++++++++ empty/\n.d..t...... ./\n").empty());
}

// Unlike a backup, this has no `--delete`, no stats and no lease exclusions; the partial-file
// folder is excluded first. Port 2222 gives `-p 2222`. The doubled trailing slash of `dest`
// collapses before the target name and the snapshot name are joined, giving
// `/volume1/backups/nas/2025-03-09T14-05-00/`.
TEST(RsyncCheck, ArgumentsCompareByChecksumWithoutChangingAnything) {
    test::ScopedEnv env;
    env.set("HOME", "/home/me");
    config::Target t;
    t.name = "nas";
    t.host = "nas.local";
    t.user = "me";
    t.port = 2222;
    t.dest = "/volume1/backups//";
    t.sources = {"~/docs/", "C:\\data"};
    t.exclude = {"*.tmp", "My Music"};
    t.bwlimit = "2M";  // a transfer setting: not part of a comparison
    EXPECT_EQ(rsync::rsync_check_args(t, "2025-03-09T14-05-00"),
              (Paths{"-aAX", "--dry-run", "--checksum", "--itemize-changes", "--protect-args",
                     "--exclude=.quorvel-partial/", "--exclude=*.tmp", "--exclude=My Music", "-e",
                     "quorvel-ssh -p 2222 -o StrictHostKeyChecking=accept-new " + test::joined(test::k_ssh_bounds),
                     "--", "/home/me/docs/", "/c/data", "me@nas.local:/volume1/backups/nas/2025-03-09T14-05-00/"}));
}
