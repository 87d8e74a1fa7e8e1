// rsync source paths, the argument vector and a start failure.
#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "support/scoped_env.hpp"
#include "support/ssh_options.hpp"

namespace quorvel {
namespace {

using Args = std::vector<std::string>;

// Base target that most tests copy and then change. It sets no port, and the expected command
// lines below show `-p 22` for it.
config::Target nas() {
    config::Target t;
    t.name = "nas";
    t.host = "nas.local";
    t.user = "me";
    t.dest = "/volume1/backups";
    t.sources = {"/home/me/Documents"};
    return t;
}

// A letter and a colon at the start become `/` plus that letter in lower case, and backslashes
// become slashes, so `Z:\dir\` gives `/z/dir/` with its trailing separator kept. UNC paths, POSIX
// paths, relative paths, a digit before the colon and a bare letter all pass through unchanged.
TEST(ToRsyncPath, DriveLettersBecomeFolders) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Users\\me\\Documents", "/c/Users/me/Documents"},
        {"d:/data", "/d/data"},
        {"C:", "/c"},
        {"Z:\\dir\\", "/z/dir/"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"/home/me", "/home/me"},
        {"docs/", "docs/"},
        {"1:x", "1:x"},
        {"C", "C"},
    };
    // Streaming `in` names the failing input, since the loop hides which case is being checked.
    for (const auto& [in, out] : cases) EXPECT_EQ(rsync::to_rsync_path(in), out) << in;
}

// The expected order is: archive flags, the fixed transfer options, then `--stats` because this is
// no dry run. The two lease exclusions come before the user's patterns, then `--link-dest`, the
// `-e` ssh command as one word, and `--`. The sources and the `user@host:folder` destination
// follow the `--`, so no path can be read as an option.
TEST(RsyncArgs, NormalRun) {
    auto t = nas();
    t.exclude = {"*.tmp"};
    const std::string folder = "/volume1/backups/nas/.incomplete-2025-03-09T14-05-00/";
    EXPECT_EQ(text::display_command("rsync", rsync::rsync_args(t, folder, "../latest", false)),
              "rsync -aAX --delete --mkpath --protect-args --human-readable --timeout=300 "
              "--partial-dir=.quorvel-partial --stats --exclude=/.quorvel-lease --exclude=/.quorvel-lease.new "
              "--exclude=*.tmp "
              "--link-dest=../latest -e 'quorvel-ssh -p 22 -o StrictHostKeyChecking=accept-new " +
                  test::joined(test::k_ssh_bounds) +
                  "' -- "
                  "/home/me/Documents me@nas.local:/volume1/backups/nas/.incomplete-2025-03-09T14-05-00/");
}

// Without ACLs and extended attributes the backup and its racy pass ask rsync
// for -a alone; nothing else of their command lines changes.
TEST(RsyncArgs, KeepAclsXattrsChoosesTheArchiveFlags) {
    // `with` and `racy_with` are built before the flag is set, so they show the default. After
    // both first words are rewritten to `-aAX` they must match, which also proves the default
    // keeps ACLs and xattrs.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        auto t = nas();
        const Args with = rsync::rsync_args(t, "/b/nas/T/", "../latest", false);
        const Args racy_with = rsync::racy_check_args(t, "/b/nas/T/");
        t.keep_acls_xattrs = keep;
        Args args = rsync::rsync_args(t, "/b/nas/T/", "../latest", false);
        Args racy = rsync::racy_check_args(t, "/b/nas/T/");
        EXPECT_EQ(args.front(), keep ? "-aAX" : "-a");
        EXPECT_EQ(racy.front(), keep ? "-aAX" : "-a");
        // Overwriting only the archive flag makes the rest of the vectors comparable, so any other
        // difference caused by the flag would fail below.
        args.front() = racy.front() = "-aAX";
        EXPECT_EQ(args, with);
        EXPECT_EQ(racy, racy_with);
    }
}

// Progress is one option after rsync's own output options; off, the command
// line is exactly the one without it (dry run or not).
TEST(RsyncArgs, ProgressOnlyWhenAsked) {
    const auto t = nas();
    EXPECT_EQ(rsync::progress_args(true), Args{"--info=progress2"});
    EXPECT_EQ(rsync::progress_args(false), Args{});
    for (const bool dry_run : {false, true}) {
        SCOPED_TRACE(dry_run);
        Args plain = rsync::rsync_args(t, "/b/nas/T/", "../latest", dry_run);
        EXPECT_EQ(rsync::rsync_args(t, "/b/nas/T/", "../latest", dry_run, false), plain);
        Args shown = rsync::rsync_args(t, "/b/nas/T/", "../latest", dry_run, true);
        // Without a dry run, `--stats` sits at index 7 after six fixed options (indexes 1–6) and
        // `-aAX`, so progress goes in at 8. A dry run puts `--dry-run` at 7 and `--verbose` at 8,
        // so progress goes in at 9.
        const auto at = plain.begin() + (dry_run ? 9 : 8);
        EXPECT_EQ(*(at - 1), dry_run ? "--verbose" : "--stats");
        plain.insert(at, "--info=progress2");
        EXPECT_EQ(shown, plain);
    }
}

// A dry run swaps `--stats` for `--dry-run --verbose`. User patterns pass verbatim, including a
// space and an empty pattern (`--exclude=`). `" 2M "` is trimmed to `2M`. `~/docs/` expands
// through HOME, and `C:\data` becomes `/c/data`, with source order kept.
TEST(RsyncArgs, DryRunExcludesBandwidthAndHomeExpandedSources) {
    test::ScopedEnv env;
    // HOME is fixed so that the `~` expansion below has a known result.
    env.set("HOME", "/home/me");
    auto t = nas();
    t.exclude = {"My Music", ""};
    t.bwlimit = " 2M ";
    t.sources = {"~/docs/", "C:\\data"};
    EXPECT_EQ(rsync::rsync_args(t, "/b/nas/T/", "../latest", true),
              (Args{"-aAX",
                    "--delete",
                    "--mkpath",
                    "--protect-args",
                    "--human-readable",
                    "--timeout=300",
                    "--partial-dir=.quorvel-partial",
                    "--dry-run",
                    "--verbose",
                    "--exclude=/.quorvel-lease",
                    "--exclude=/.quorvel-lease.new",
                    "--exclude=My Music",
                    "--exclude=",
                    "--bwlimit=2M",
                    "--link-dest=../latest",
                    "-e",
                    "quorvel-ssh -p 22 -o StrictHostKeyChecking=accept-new " + test::joined(test::k_ssh_bounds),
                    "--",
                    "/home/me/docs/",
                    "/c/data",
                    "me@nas.local:/b/nas/T/"}));
    // A bandwidth limit of only spaces trims to nothing and leaves out `--bwlimit` entirely,
    // rather than writing an empty value.
    t.bwlimit = "   ";
    const auto args = rsync::rsync_args(t, "/b/nas/T/", "../latest", true);
    for (const auto& a : args) EXPECT_FALSE(a.starts_with("--bwlimit")) << a;
}

// With PATH pointing at a folder that does not exist, rsync cannot be found. The error chain is
// the explanatory message, then `": "` and the system's error text.
TEST(RsyncBackup, RsyncThatCannotStart) {
    test::ScopedEnv env;
    env.set("PATH", "/nonexistent");
    auto t = nas();
    t.sources = {"/"};
    auto r = rsync::rsync_backup(t, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(),
              "could not start rsync — is it installed? (Windows has no built-in rsync — use the rclone backend, or "
              "run Quorvel in WSL): No such file or directory");
}

// With no flagged source, paths stay as written and `relative` is false.
TEST(RsyncSources, PlainUnlessAFolderLinkNeedsTheRelativeForm) {
    using rsync::LocalSource;
    const auto plain = rsync::source_arguments({{"/home/me/Documents"}, {"/srv/pics/"}, {"notes.txt"}});
    EXPECT_FALSE(plain.relative);
    EXPECT_EQ(plain.paths, (Args{"/home/me/Documents", "/srv/pics/", "notes.txt"}));

    // Each source keeps its place in the snapshot; the link's content lands
    // under the link's own name.
    const auto linked = rsync::source_arguments({{"/home/me/Documents", true},
                                                 {"/home/me/Music"},
                                                 {"/srv/pics/"},
                                                 {"/etc"},
                                                 {"docs"},
                                                 {"/"},
                                                 {"C/x//"},
                                                 {"."}});
    // Once one source carries the flag, every path gets rsync's `/./` marker, so only the part
    // after it is recreated at the destination. The flagged `/home/me/Documents` also gains a
    // trailing `/`. A trailing-slash source puts the marker last, for example `/srv/pics/` becomes
    // `/srv/pics/./`, and `C/x//` collapses to `C/x/./`.
    EXPECT_TRUE(linked.relative);
    EXPECT_EQ(linked.paths, (Args{"/home/me/./Documents/", "/home/me/./Music", "/srv/pics/./", "/./etc", "./docs",
                                  "/./", "C/x/./", "././"}));
}

// What a resumed work folder holds at its top that no source puts there;
// the folder of partial files belongs to the file sources.
TEST(RsyncSources, EntriesOfNoSourceInAResumedWorkFolder) {
    // Each case gives the top entries present, the names the sources expect, and the stale result
    // in the order of `present`.
    const struct {
        Args present, expected, stale;
    } cases[] = {
        {{}, {"docs"}, {}},
        {{"docs", "notes.txt", ".quorvel-partial"}, {"docs", "notes.txt"}, {}},
        {{"docs", "music", ".hidden", "docs.old"}, {"docs"}, {"music", ".hidden", "docs.old"}},
        {{"docs"}, {}, {"docs"}},
    };
    // Names match exactly, not by prefix: `docs.old` is stale beside `docs`. `.quorvel-partial` is
    // not reported when a file source (`notes.txt`) is expected. With nothing expected, every
    // present entry is stale.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.present));
        EXPECT_EQ(rsync::entries_of_no_source(c.present, c.expected), c.stale);
    }
}

// Each `SourceEntries` pairs a source with the names it places at the snapshot top. A
// trailing-slash folder contributes its contents, and a slashless source contributes its own name.
// The result is `nullopt` when all names are distinct; otherwise it is one message naming both
// sources and the shared name.
TEST(RsyncSources, NamesAtTheTopOfTheSnapshotMustBeUnique) {
    using Entries = std::vector<rsync::SourceEntries>;
    const struct {
        const char* what;
        Entries sources;
        std::optional<std::string> message;
    } cases[] = {
        {"distinct", {{"/a/docs", {"docs"}}, {"/b/", {"pics", "music"}}, {"/c/", {"notes.txt"}}}, std::nullopt},
        {"two merging folders",
         {{"/a/", {"x", "same.txt"}}, {"/b/", {"same.txt"}}},
         "sources '/a/' and '/b/' both put 'same.txt' at the top of the snapshot, and one would silently replace "
         "the other. Back up the folder itself (no trailing '/'), or move one source to a separate target."},
        {"a merging folder beside a named source",
         {{"/home/me/docs", {"docs"}}, {"/srv/share/", {"docs", "y"}}},
         "sources '/home/me/docs' and '/srv/share/' both put 'docs' at the top of the snapshot, and one would "
         "silently replace the other. Back up the folder itself (no trailing '/'), or move one source to a separate "
         "target."},
    };
    for (const auto& c : cases) EXPECT_EQ(rsync::top_level_collision(c.sources), c.message) << c.what;
}

}  // namespace
}  // namespace quorvel
