// A destination that copies on the server side (WebDAV served by rclone on
// loopback) but cannot tell a changed file from an unchanged one.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

// `rclone serve webdav` copies server-side but keeps no modification times
// and shares no hash with the local side: rclone would take a changed file of
// the same size from the previous snapshot for an unchanged one. Every
// snapshot is therefore a full copy there, and holds the current content.
TEST_F(RcloneWebdav, SameSizeChangeLandsInTheNewSnapshot) {
    const auto first = backup();
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string s1 = completed_snapshot(first.out);

    // An interrupted snapshot: removed before the transfer, not completed in
    // place (written through the server: it does not see changes made beside it).
    const std::string root = server.folder() + "/bk/site";
    const std::string newer = "qvdav:/bk/site/2099-01-01T00-00-00";
    ASSERT_EQ(run_rclone_cli(sb, {"touch", newer + ".incomplete"}).code, 0);
    ASSERT_EQ(run_rclone_cli(sb, {"copyto", sb.path("src/notes.txt"), newer + "/docs/a.txt"}).code, 0);
    sb.write("src/docs/a.txt", "ALPHA\n");  // same size as before
    sb.write("src/docs/sub/b.txt", "changed\n");

    const auto second = backup();
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    const std::string s2 = completed_snapshot(second.out);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(second.out.find("--copy-dest"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("$ rclone copy -v --links --create-empty-src-dirs -- " + sb.path("src/docs") +
                              " qvdav:/bk/site/" + s2 + "/docs\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(second.err.find("server-side copy"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find("  removed 1 interrupted snapshot(s)\n"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("resuming"), std::string::npos) << second.out;

    EXPECT_EQ(sb.read(root + "/" + s2 + "/docs/a.txt"), "ALPHA\n");
    EXPECT_EQ(sb.read(root + "/" + s2 + "/docs/sub/b.txt"), "changed\n");
    EXPECT_EQ(sb.read(root + "/" + s1 + "/docs/a.txt"), "alpha\n");
    EXPECT_FALSE(fs::exists(root + "/2099-01-01T00-00-00"));
    EXPECT_FALSE(fs::exists(root + "/2099-01-01T00-00-00.incomplete"));
}

// A remote without symbolic links stores each as a "{name}.rclonelink" file
// holding the link's target, which rclone reads back as a link; empty
// folders are kept; a FIFO is counted as not stored.
TEST_F(RcloneWebdav, LinksAsRclonelinkFilesAndEmptyFoldersKept) {
    fs::create_symlink("a.txt", sb.path("src/docs/link"));
    fs::create_directories(sb.path("src/docs/empty"));
    ASSERT_EQ(::mkfifo(sb.path("src/docs/fifo").c_str(), 0644), 0);
    const auto r = backup();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string s = completed_snapshot(r.out);
    const std::string stored = server.folder() + "/bk/site/" + s + "/docs";
    EXPECT_EQ(sb.read(stored + "/link.rclonelink"), "a.txt");
    EXPECT_TRUE(fs::is_directory(stored + "/empty"));
    EXPECT_NE(r.err.find("  warning: 1 special file(s) not stored"), std::string::npos) << r.err;

    const auto back = run_rclone_cli(sb, {"copy", "--links", "qvdav:/bk/site/" + s + "/docs", sb.path("restored")});
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(fs::read_symlink(sb.path("restored/link")), "a.txt");
}
