#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rclone/local_folder.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel;
using quorvel::test::TempFolder;
namespace fs = std::filesystem;

namespace {

config::Target target_with(config::Backend backend, std::string host, std::string dest, bool encrypted = false) {
    config::Target t;
    t.name = "laptop";
    t.backend = backend;
    t.host = std::move(host);
    t.dest = std::move(dest);
    if (encrypted) t.crypt_password = "secret";
    return t;
}

class LocalFolder : public ::testing::Test {
protected:
    void touch(const std::string& name) const { std::ofstream(dir + "/" + name) << ""; }

    TempFolder tmp{"local"};
    const std::string dir = tmp.root();
};

}  // namespace

// Only an absolute local path is handled without rclone; what rclone reads as a
// remote, a relative path, a host, an FTP server or an encrypted destination
// go through rclone.
TEST(LocalRoot, OnlyAnAbsoluteLocalFolder) {
    using config::Backend;
    struct Case {
        config::Target target;
        std::optional<std::string> root;
    };
    const std::vector<Case> cases = {
        {target_with(Backend::Rclone, "", "/mnt/backup/"), "/mnt/backup/laptop"},
        {target_with(Backend::Rclone, "  ", "/mnt/a:b"), "/mnt/a:b/laptop"},
        {target_with(Backend::Rclone, "", "backups"), std::nullopt},
        {target_with(Backend::Rclone, "", "-odd"), std::nullopt},
        {target_with(Backend::Rclone, "", "s3remote:bucket"), std::nullopt},
        {target_with(Backend::Rclone, "", ":local:/mnt"), std::nullopt},
        {target_with(Backend::Rclone, "nas", "/mnt/backup"), std::nullopt},
        {target_with(Backend::Rclone, "", "/mnt/backup", /*encrypted=*/true), std::nullopt},
        {target_with(Backend::Ftp, "", "/mnt/backup"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rclone::local_root(c.target), c.root) << c.target.host << " " << c.target.dest;
}

TEST_F(LocalFolder, ListsLikeRcloneWithMarkersHidingTheirFolders) {
    fs::create_directories(dir + "/2024-05-02T10-00-00/docs");
    fs::create_directories(dir + "/2024-05-01T10-00-00");
    fs::create_directories(dir + "/other");
    touch("2024-05-02T10-00-00.incomplete");
    touch("2024-05-03T10-00-00.incomplete");  // a marker without its folder
    touch("readme.txt");
    fs::create_directory_symlink(dir + "/2024-05-01T10-00-00", dir + "/2024-05-04T10-00-00");
    fs::create_directory(dir + "/2024-05-05T10-00-00\n2024-05-06T10-00-00");

    const auto listed = rclone::list_local(dir);
    ASSERT_TRUE(listed) << listed.error().chain();
    EXPECT_EQ(listed->folders, (std::vector<std::string>{"2024-05-01T10-00-00", "other"}));
    ASSERT_EQ(listed->markers.size(), 2u);
    EXPECT_EQ(listed->markers[0].name, "2024-05-02T10-00-00");
    EXPECT_TRUE(listed->markers[0].has_folder);
    EXPECT_EQ(listed->markers[1].name, "2024-05-03T10-00-00");
    EXPECT_FALSE(listed->markers[1].has_folder);
}

TEST_F(LocalFolder, MissingRootIsEmptyAndMarkersCreateIt) {
    const std::string root = dir + "/not/yet";
    const auto empty = rclone::list_local(root);
    ASSERT_TRUE(empty) << empty.error().chain();
    EXPECT_TRUE(empty->folders.empty());
    EXPECT_TRUE(empty->markers.empty());

    const std::string marker = root + "/2024-05-01T10-00-00.incomplete";
    ASSERT_TRUE(rclone::write_local_marker(marker));
    ASSERT_TRUE(rclone::write_local_marker(marker));  // already there: kept
    ASSERT_EQ(rclone::list_local(root)->markers.size(), 1u);
    ASSERT_TRUE(rclone::remove_local_file(marker));
    ASSERT_TRUE(rclone::remove_local_file(marker));  // already gone: fine
    EXPECT_TRUE(rclone::list_local(root)->markers.empty());

    // A file where the folder should be: no marker can be written below it.
    touch("file");
    EXPECT_FALSE(rclone::write_local_marker(dir + "/file/x.incomplete"));

    // A folder of the marker's name would not list as a marker: refused, so
    // the snapshot is not written unmarked.
    fs::create_directories(root + "/2024-05-02T10-00-00.incomplete");
    const auto refused = rclone::write_local_marker(root + "/2024-05-02T10-00-00.incomplete");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(), "something other than a file has that name");
}
