#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/environment.hpp"
#include "platform/text.hpp"
#include "rclone/parse.hpp"
#include "rclone/rclone.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// A temporary folder holding a folder source "docs" and a file source "notes.txt".
class RclonePlan : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ + "/docs");
        std::ofstream(dir_ + "/notes.txt") << "n";
        target_.name = "site";
        target_.backend = config::Backend::Rclone;
        target_.dest = dir_ + "/dest/";
        target_.sources = {dir_ + "/docs", dir_ + "/notes.txt"};
    }

    std::string root() const { return dir_ + "/dest/site"; }

    quorvel::test::TempFolder tmp_{"plan"};
    const std::string dir_ = tmp_.root();
    config::Target target_;
};

}  // namespace

TEST(RcloneSourceFolderName, LastComponentOrData) {
    const std::string home = platform::home_folder().value_or("/root");
    struct Case {
        std::string source, name;
    };
    const Case cases[] = {
        {"/home/u/docs", "docs"},
        {"/home/u/docs//", "docs"},
        {"/home/u/notes.txt", "notes.txt"},
        {"/", "data"},
        {"/home/u/..", "data"},
        {"relative/dir/", "dir"},
        {"~", fs::path(home).filename().string()},
        {"/srv/caf\xff", "caf\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(rclone::source_folder_name(c.source), c.name);
    }
}

// Each source owns the entry of its own name at the top of a snapshot, as a
// folder or a file; whatever else an interrupted snapshot holds there belongs
// to no source any more.
TEST_F(RclonePlan, EntriesOfNoSourceInAnInterruptedSnapshot) {
    const struct {
        Args entries, stale;
    } cases[] = {
        {{}, {}},
        {{"docs/", "notes.txt"}, {}},
        {{"docs/", "notes.txt", "music/", "old.txt"}, {"music/", "old.txt"}},
        {{"docs", "notes.txt/"}, {}},
        {{"docs.bak/", "doc/", "notes"}, {"docs.bak/", "doc/", "notes"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.entries));
        EXPECT_EQ(rclone::entries_of_no_source(target_, c.entries), c.stale);
    }
}

TEST_F(RclonePlan, CopyCommandsForFolderAndFile) {
    target_.exclude = {"*.tmp", "My Files"};
    target_.bwlimit = "  2M ";
    const auto folder = rclone::copy_command(target_, dir_ + "/docs", "S", std::nullopt, false);
    EXPECT_EQ(folder.program, "rclone");
    // Each pattern as rsync reads it: a file or a folder of that name.
    EXPECT_EQ(folder.args, (Args{"copy", "-v", "--links", "--create-empty-src-dirs", "--exclude=*.tmp",
                                 "--exclude=*.tmp/**", "--exclude=My Files", "--exclude=My Files/**", "--bwlimit=2M",
                                 "--", dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(text::display_command(folder.program, folder.args),
              "rclone copy -v --links --create-empty-src-dirs --exclude=*.tmp --exclude=*.tmp/** '--exclude=My Files' "
              "'--exclude=My Files/**' --bwlimit=2M -- " +
                  dir_ + "/docs " + root() + "/S/docs");
    // rclone takes no filters for a single file: the excludes are for folders.
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/notes.txt", "S", std::nullopt, false).args,
              (Args{"copyto", "-v", "--bwlimit=2M", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));

    target_.exclude.clear();
    target_.bwlimit = "   ";
    // With a previous snapshot a folder takes unchanged files from it; a file never does.
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/docs", "S", "P", true).args,
              (Args{"copy", "--dry-run", "-v", "--links", "--create-empty-src-dirs", "--copy-dest", root() + "/P/docs",
                    "--", dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/notes.txt", "S", "P", false).args,
              (Args{"copyto", "-v", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));
    // A path that does not exist is copied as a folder (rclone reports it).
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/gone", "S", std::nullopt, false).args,
              (Args{"copy", "-v", "--links", "--create-empty-src-dirs", "--", dir_ + "/gone", root() + "/S/gone"}));
}

TEST_F(RclonePlan, EncryptedPathsStartWithTheCryptRemote) {
    target_.crypt_password = "pw";
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/docs", "S", "P", false).args,
              (Args{"copy", "-v", "--links", "--create-empty-src-dirs", "--copy-dest", "qcrypt:site/P/docs", "--",
                    dir_ + "/docs", "qcrypt:site/S/docs"}));
}

TEST_F(RclonePlan, MarkerFirstAndLastExceptInDryRun) {
    const rclone::RemoteListing empty;
    const auto plan = rclone::plan_backup(target_, "S", false, empty);
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[0].args, (Args{"rcat", root() + "/S.incomplete"}));
    EXPECT_EQ(plan[1].args[0], "copy");
    EXPECT_EQ(plan[2].args[0], "copyto");
    EXPECT_EQ(plan[3].args, (Args{"deletefile", root() + "/S.incomplete"}));

    const auto dry = rclone::plan_backup(target_, "S", true, empty);
    ASSERT_EQ(dry.size(), 2u);
    EXPECT_EQ(dry[0].args, (Args{"copy", "--dry-run", "-v", "--links", "--create-empty-src-dirs", "--", dir_ + "/docs",
                                 root() + "/S/docs"}));
    EXPECT_EQ(dry[1].args, (Args{"copyto", "--dry-run", "-v", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));
}

// Progress adds rclone's statistics options right after the verb of each
// transfer and nothing else; off, the plan is the same as without it.
TEST_F(RclonePlan, ProgressOnlyOnTransfersAndOnlyWhenAsked) {
    const Args stats = {"--stats=1s", "--stats-one-line", "--stats-log-level=NOTICE"};
    EXPECT_EQ(rclone::progress_args(true), stats);
    EXPECT_EQ(rclone::progress_args(false), Args{});

    const rclone::RemoteListing empty;
    const auto plain = rclone::plan_backup(target_, "S", false, empty);
    EXPECT_EQ(rclone::with_progress(plain, false), plain);
    const auto shown = rclone::with_progress(plain, true);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], plain[0]);
    EXPECT_EQ(shown[1].args, (Args{"copy", "--stats=1s", "--stats-one-line", "--stats-log-level=NOTICE", "-v",
                                   "--links", "--create-empty-src-dirs", "--", dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(shown[2].args, (Args{"copyto", "--stats=1s", "--stats-one-line", "--stats-log-level=NOTICE", "-v", "--",
                                   dir_ + "/notes.txt", root() + "/S/notes.txt"}));
    EXPECT_EQ(shown[3], plain[3]);

    const std::vector<rclone::RcloneCommand> others = {
        {"rclone", {"sync", "a", "b"}}, {"rclone", {"moveto", "a", "b"}}, {"rclone", {}}};
    const auto resumed = rclone::with_progress(others, true);
    EXPECT_EQ(resumed[0].args, (Args{"sync", "--stats=1s", "--stats-one-line", "--stats-log-level=NOTICE", "a", "b"}));
    EXPECT_EQ(resumed[1], others[1]);
    EXPECT_EQ(resumed[2], others[2]);
}

TEST_F(RclonePlan, LocalDestinationNeverUsesCopyDest) {
    // A previous snapshot exists, but the real rclone reports no server-side
    // copy for a local folder, so the copy is a full one.
    rclone::RemoteListing listing;
    listing.folders = {"2024-05-01T10-00-00", "notes"};
    EXPECT_FALSE(rclone::supports_server_copy(target_));
    const auto plan = rclone::plan_backup(target_, "S", true, listing);
    for (const auto& cmd : plan)
        for (const auto& a : cmd.args) EXPECT_NE(a, "--copy-dest");
}

// A source that is a symbolic link to a folder is given to rclone resolved:
// with --links rclone would take the root itself for a link and copy nothing.
// Completing an interrupted snapshot is a sync, which also drops the entries
// that excludes now leave out.
TEST_F(RclonePlan, LinkedSourceResolvedAndSyncIntoAnInterruptedSnapshot) {
    fs::create_directory_symlink(dir_ + "/docs", dir_ + "/Documents");
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/Documents", "S", std::nullopt, false).args,
              (Args{"copy", "-v", "--links", "--create-empty-src-dirs", "--", fs::canonical(dir_ + "/docs").string(),
                    root() + "/S/Documents"}));
    target_.exclude = {"*.tmp"};
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/docs", "S", std::nullopt, false, true).args,
              (Args{"sync", "-v", "--links", "--create-empty-src-dirs", "--exclude=*.tmp", "--exclude=*.tmp/**",
                    "--delete-excluded", "--", dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/notes.txt", "S", std::nullopt, false, true).args,
              (Args{"copyto", "-v", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));
}

// The destination's features decide whether the previous snapshot serves
// unchanged files server-side and whether an interrupted snapshot is
// completed in place; the facts are what rclone reports for each destination.
// Where either happens, the files modified since the earlier of the two
// began (less two seconds) are copied again after the transfer: compared by
// hash where the destination has one, else whatever their size and time.
TEST_F(RclonePlan, ReuseOnlyWhereChangesAreToldApart) {
    // Snapshot names read as UTC; the time zone read again once TZ is back.
    struct ZoneReadAgain {
        ZoneReadAgain() = default;
        ZoneReadAgain(const ZoneReadAgain&) = delete;
        ZoneReadAgain& operator=(const ZoneReadAgain&) = delete;
        ~ZoneReadAgain() { ::tzset(); }
    } read_again;
    test::ScopedEnv env;
    env.set("TZ", "UTC0");
    ::tzset();
    rclone::RemoteListing listing;
    listing.folders = {"2024-05-01T10-00-00", "2024-05-03T10-00-00", "notes"};
    listing.markers = {{"2024-05-04T10-00-00", true}, {"2024-05-05T10-00-00", false}, {"2024-05-02T10-00-00", true}};
    constexpr double none = rclone::k_mod_time_not_supported_ns;
    struct Case {
        const char* what;
        std::optional<rclone::Features> features;
        bool copy_dest, resume;
        const char* again;  // how racy files are copied again; nothing: not at all
    };
    const Case cases[] = {
        {"local folder", rclone::Features{false, {"md5", "sha1"}, true, 1}, false, true, "--checksum"},
        {"crypt over a local folder", rclone::Features{false, {}, true, 1}, false, true, "--ignore-times"},
        {"ftp", rclone::Features{false, {}, true, none}, false, false, nullptr},
        {"rclone serve webdav", rclone::Features{true, {}, true, none}, false, false, nullptr},
        {"webdav keeping times", rclone::Features{true, {}, true, 1e9}, true, true, "--ignore-times"},
        {"server copy with a hash", rclone::Features{true, {"sha1"}, false, none}, true, false, "--checksum"},
        {"no precision given", rclone::Features{true, {}, true, std::nullopt}, false, false, nullptr},
        {"unknown", std::nullopt, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = rclone::plan_backup(target_, "S", false, listing, c.features);
        const auto& copy = c.resume ? plan[3] : plan[1];
        ASSERT_EQ(copy.args[0], c.resume ? "sync" : "copy");
        const bool has_copy_dest = std::find(copy.args.begin(), copy.args.end(), "--copy-dest") != copy.args.end();
        EXPECT_EQ(has_copy_dest, c.copy_dest);
        if (c.copy_dest) EXPECT_EQ(copy.args[5], root() + "/2024-05-03T10-00-00/docs");
        const std::size_t copies_end = c.resume ? 5 : 3;
        const std::size_t again = c.again ? 2 : 0;
        ASSERT_EQ(plan.size(), copies_end + again + 1);
        if (c.resume) {
            EXPECT_EQ(plan[0].args, (Args{"rcat", root() + "/S.incomplete"}));
            EXPECT_EQ(plan[1].args, (Args{"moveto", root() + "/2024-05-04T10-00-00", root() + "/S"}));
            EXPECT_EQ(plan[2].args, (Args{"deletefile", root() + "/2024-05-04T10-00-00.incomplete"}));
        }
        if (c.again) {
            const std::string since = c.copy_dest ? "2024-05-03T09:59:58Z" : "2024-05-04T09:59:58Z";
            EXPECT_EQ(plan[copies_end].args, (Args{"copy", c.again, "-v", "--links", "--max-age", since, "--",
                                                   dir_ + "/docs", root() + "/S/docs"}));
            // The file source was written just now.
            EXPECT_EQ(plan[copies_end + 1].args,
                      (Args{"copyto", c.again, "-v", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));
        }
        EXPECT_EQ(plan.back().args, (Args{"deletefile", root() + "/S.incomplete"}));
        EXPECT_EQ(rclone::interrupted_to_resume(listing, c.features),
                  c.resume ? std::optional<std::string>("2024-05-04T10-00-00") : std::nullopt);
        // A dry run neither renames nor removes nor copies again.
        const auto dry = rclone::plan_backup(target_, "S", true, listing, c.features);
        ASSERT_EQ(dry.size(), 2u);
        EXPECT_EQ(dry[0].args[0], "copy");
    }
    // A file source older than that is not copied again; excludes stay.
    fs::last_write_time(dir_ + "/notes.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 5));
    target_.exclude = {"*.tmp"};
    const std::chrono::sys_seconds since = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1};
    const auto again = rclone::racy_copy_commands(target_, "S", since, true);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].args, (Args{"copy", "--checksum", "-v", "--links", "--exclude=*.tmp", "--exclude=*.tmp/**",
                                   "--max-age", "2024-05-01T00:00:00Z", "--", dir_ + "/docs", root() + "/S/docs"}));
    // A start that cannot be told: every file, the file source too.
    const auto all = rclone::racy_copy_commands(target_, "S", std::chrono::sys_seconds::min(), false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].args, (Args{"copy", "--ignore-times", "-v", "--links", "--exclude=*.tmp", "--exclude=*.tmp/**",
                                 "--", dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(all[1].args[0], "copyto");
}

TEST(RcloneNames, TakenByFolderOrMarker) {
    rclone::RemoteListing l;
    l.folders = {"2024-05-01T10-00-00"};
    l.markers = {{"2024-05-02T10-00-00", false}};
    EXPECT_TRUE(rclone::snapshot_name_taken(l, "2024-05-01T10-00-00"));
    EXPECT_TRUE(rclone::snapshot_name_taken(l, "2024-05-02T10-00-00"));
    EXPECT_FALSE(rclone::snapshot_name_taken(l, "2024-05-03T10-00-00"));
}
