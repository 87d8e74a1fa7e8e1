// A destination that copies on the server side (WebDAV served by rclone on
// loopback): later snapshots take unchanged files from the previous one there.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"
#include "support/webdav.hpp"

namespace fs = std::filesystem;
using namespace quorvel::test;

namespace {

class RcloneWebdav : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVEL_REQUIRE_WEBDAV(server);
        sb.write("rclone.conf", "");
        server.add_remote(sb, "qvdav");
        write_sample_sources(sb);
    }

    RunResult backup() const {
        return sb.run({"run", "--backend", "rclone", "--host", "qvdav", "--dest", "/bk/", "--name", "site", "--source",
                       sb.path("src/docs"), "--source", sb.path("src/notes.txt")});
    }

    Sandbox sb;
    WebdavServer server{sb};
};

}  // namespace

TEST_F(RcloneWebdav, FolderSourcesCopyUnchangedFilesOnTheServer) {
    const auto first = backup();
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string s1 = completed_snapshot(first.out);
    EXPECT_EQ(first.out.find("--copy-dest"), std::string::npos) << first.out;  // nothing to copy from yet

    // A newer snapshot that was interrupted is not a source of unchanged files.
    // (Written through the server: it does not see changes made beside it.)
    const std::string root = server.folder() + "/bk/site";
    const std::string newer = "qvdav:/bk/site/2099-01-01T00-00-00";
    ASSERT_EQ(run_rclone_cli(sb, {"touch", newer + ".incomplete"}).code, 0);
    ASSERT_EQ(run_rclone_cli(sb, {"copyto", sb.path("src/notes.txt"), newer + "/docs/a.txt"}).code, 0);
    sb.write("src/docs/sub/b.txt", "changed\n");

    const auto second = backup();
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    const std::string s2 = completed_snapshot(second.out);
    EXPECT_NE(s1, s2);
    EXPECT_NE(second.out.find("$ rclone copy -v --copy-dest qvdav:/bk/site/" + s1 + "/docs -- " + sb.path("src/docs") +
                              " qvdav:/bk/site/" + s2 + "/docs\n"),
              std::string::npos)
        << second.out;
    EXPECT_NE(
        second.out.find("$ rclone copyto -v -- " + sb.path("src/notes.txt") + " qvdav:/bk/site/" + s2 + "/notes.txt\n"),
        std::string::npos)
        << second.out;
    EXPECT_NE(second.err.find("a.txt: Copied (server-side copy)"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("b.txt: Copied (server-side copy)"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("  removed 1 interrupted snapshot(s)\n"), std::string::npos) << second.out;

    EXPECT_EQ(sb.read(root + "/" + s2 + "/docs/a.txt"), "alpha\n");
    EXPECT_EQ(sb.read(root + "/" + s2 + "/docs/sub/b.txt"), "changed\n");
    EXPECT_EQ(sb.read(root + "/" + s1 + "/docs/sub/b.txt"), "bravo bravo\n");
    EXPECT_FALSE(fs::exists(root + "/2099-01-01T00-00-00"));
    EXPECT_FALSE(fs::exists(root + "/2099-01-01T00-00-00.incomplete"));
}
