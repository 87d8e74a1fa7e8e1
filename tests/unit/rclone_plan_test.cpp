#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/environment.hpp"
#include "platform/text.hpp"
#include "rclone/rclone.hpp"

using namespace quorvel;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// A temporary folder holding a folder source "docs" and a file source "notes.txt".
class RclonePlan : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-plan-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ + "/docs");
        std::ofstream(dir_ + "/notes.txt") << "n";
        target_.name = "site";
        target_.backend = config::Backend::Rclone;
        target_.dest = dir_ + "/dest/";
        target_.sources = {dir_ + "/docs", dir_ + "/notes.txt"};
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string root() const { return dir_ + "/dest/site"; }

    std::string dir_;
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

TEST_F(RclonePlan, CopyCommandsForFolderAndFile) {
    target_.exclude = {"*.tmp", "My Files"};
    target_.bwlimit = "  2M ";
    const auto folder = rclone::copy_command(target_, dir_ + "/docs", "S", std::nullopt, false);
    EXPECT_EQ(folder.program, "rclone");
    EXPECT_EQ(folder.args, (Args{"copy", "-v", "--exclude=*.tmp", "--exclude=My Files", "--bwlimit=2M", "--",
                                 dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(
        text::display_command(folder.program, folder.args),
        "rclone copy -v --exclude=*.tmp '--exclude=My Files' --bwlimit=2M -- " + dir_ + "/docs " + root() + "/S/docs");
    // rclone takes no filters for a single file: the excludes are for folders.
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/notes.txt", "S", std::nullopt, false).args,
              (Args{"copyto", "-v", "--bwlimit=2M", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));

    target_.exclude.clear();
    target_.bwlimit = "   ";
    // With a previous snapshot a folder takes unchanged files from it; a file never does.
    EXPECT_EQ(
        rclone::copy_command(target_, dir_ + "/docs", "S", "P", true).args,
        (Args{"copy", "--dry-run", "-v", "--copy-dest", root() + "/P/docs", "--", dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/notes.txt", "S", "P", false).args,
              (Args{"copyto", "-v", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));
    // A path that does not exist is copied as a folder (rclone reports it).
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/gone", "S", std::nullopt, false).args,
              (Args{"copy", "-v", "--", dir_ + "/gone", root() + "/S/gone"}));
}

TEST_F(RclonePlan, EncryptedPathsStartWithTheCryptRemote) {
    target_.crypt_password = "pw";
    EXPECT_EQ(rclone::copy_command(target_, dir_ + "/docs", "S", "P", false).args,
              (Args{"copy", "-v", "--copy-dest", "qcrypt:site/P/docs", "--", dir_ + "/docs", "qcrypt:site/S/docs"}));
}

TEST_F(RclonePlan, MarkerFirstAndLastExceptInDryRun) {
    const rclone::RemoteListing empty;
    const auto plan = rclone::plan_backup(target_, "S", false, empty);
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[0].args, (Args{"touch", root() + "/S.incomplete"}));
    EXPECT_EQ(plan[1].args[0], "copy");
    EXPECT_EQ(plan[2].args[0], "copyto");
    EXPECT_EQ(plan[3].args, (Args{"deletefile", root() + "/S.incomplete"}));

    const auto dry = rclone::plan_backup(target_, "S", true, empty);
    ASSERT_EQ(dry.size(), 2u);
    EXPECT_EQ(dry[0].args, (Args{"copy", "--dry-run", "-v", "--", dir_ + "/docs", root() + "/S/docs"}));
    EXPECT_EQ(dry[1].args, (Args{"copyto", "--dry-run", "-v", "--", dir_ + "/notes.txt", root() + "/S/notes.txt"}));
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

TEST(RcloneNames, TakenByFolderOrMarker) {
    rclone::RemoteListing l;
    l.folders = {"2024-05-01T10-00-00"};
    l.markers = {{"2024-05-02T10-00-00", false}};
    EXPECT_TRUE(rclone::snapshot_name_taken(l, "2024-05-01T10-00-00"));
    EXPECT_TRUE(rclone::snapshot_name_taken(l, "2024-05-02T10-00-00"));
    EXPECT_FALSE(rclone::snapshot_name_taken(l, "2024-05-03T10-00-00"));
}
