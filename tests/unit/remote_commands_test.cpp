// Remote shell command texts: quoting, the snapshot base and every command.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/process.hpp"
#include "ssh/remote.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

config::Target target(const std::string& dest, const std::string& name) {
    config::Target t;
    t.name = name;
    t.dest = dest;
    t.host = "h";
    t.user = "u";
    return t;
}

TEST(ShellQuote, SingleQuotesWithEscapedQuote) {
    EXPECT_EQ(ssh::shell_quote(""), "''");
    EXPECT_EQ(ssh::shell_quote("/srv/my backups"), "'/srv/my backups'");
    EXPECT_EQ(ssh::shell_quote("/srv/backups/it's"), "'/srv/backups/it'\\''s'");
    EXPECT_EQ(ssh::shell_quote("$(x) `y` \"z\" \\"), "'$(x) `y` \"z\" \\'");
}

TEST(ShellQuote, ShellReadsBackTheSameText) {
    const std::string nasty[] = {"x'; touch pwned; '", "a\\'b", "''", "$HOME *", "line\nbreak", "é ✓"};
    for (const auto& text : nasty) {
        auto r = platform::run(platform::Command{"sh", {"-c", "printf %s " + ssh::shell_quote(text)}, {}},
                               platform::collected());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->out, text);
    }
}

TEST(SnapshotBase, TrailingSlashesRemovedNameAppended) {
    const struct {
        std::string dest, name, base;
    } cases[] = {
        {"/srv/backups///", "nas", "/srv/backups/nas"},
        {"/", "nas", "/nas"},
        {"backups", "nas", "backups/nas"},
        {"C:\\b\\ ", "nas", "C:\\b\\ /nas"},  // only forward slashes are stripped
    };
    for (const auto& c : cases) EXPECT_EQ(ssh::snapshot_base(target(c.dest, c.name)), c.base) << c.dest;
}

TEST(RemoteCommands, ExactTexts) {
    const auto spaced = target("/srv/my backups/", "nas");
    EXPECT_EQ(ssh::listing_command(spaced), "ls -1 '/srv/my backups/nas' 2>/dev/null");
    EXPECT_EQ(ssh::cleanup_command(spaced), "rm -rf '/srv/my backups/nas'/.incomplete-*");
    EXPECT_EQ(ssh::delete_command(target("/srv", "nas"), {"2024-01-01T00-00-00", "2024-01-02T00-00-00"}),
              "rm -rf '/srv/nas/2024-01-01T00-00-00' '/srv/nas/2024-01-02T00-00-00'");
    EXPECT_EQ(ssh::destination_check_command(target("/srv/backups/", "nas")),
              "if [ -e '/srv/backups/' ]; then [ -w '/srv/backups/' ] && echo writable || echo readonly; else "
              "p=$(dirname '/srv/backups/'); [ -w \"$p\" ] && echo parent-writable || echo no-access; fi");
    EXPECT_EQ(ssh::listing_command(target("/srv/backups", "it's")), "ls -1 '/srv/backups/it'\\''s' 2>/dev/null");
}

TEST(RemoteCommands, FinalizeRefusesATakenNameThenRenamesLinksAndCleansUp) {
    EXPECT_EQ(ssh::finalize_command(target("/srv/", "nas"), "2025-03-09T14-05-00"),
              "[ ! -e '/srv/nas/2025-03-09T14-05-00' ] && "
              "mv '/srv/nas/.incomplete-2025-03-09T14-05-00' '/srv/nas/2025-03-09T14-05-00' && "
              "ln -sfn '2025-03-09T14-05-00' '/srv/nas/latest' && rm -rf '/srv/nas'/.incomplete-*");
}

// The finalisation command run by a real POSIX shell on a scratch folder.
class FinalizeOnShell : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-finalize-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dest_ = tmpl;
        fs::create_directories(base() + "/2025-01-01T00-00-00");
        fs::create_symlink("2025-01-01T00-00-00", base() + "/latest");
    }
    void TearDown() override { fs::remove_all(dest_); }
    [[nodiscard]] std::string base() const { return dest_ + "/my nas's"; }
    int finalize(const std::string& t) const {
        auto r = platform::run(platform::Command{"sh", {"-c", ssh::finalize_command(target(dest_, "my nas's"), t)}, {}},
                               platform::collected());
        return r ? r->status.display_code() : -1;
    }
    [[nodiscard]] std::string latest() const { return fs::read_symlink(base() + "/latest").string(); }

    std::string dest_;
};

TEST_F(FinalizeOnShell, RenamesRepointsLatestAndRemovesEveryWorkFolder) {
    fs::create_directories(base() + "/.incomplete-2025-01-01T09-00-00");  // left over from a killed run
    fs::create_directories(base() + "/.incomplete-2025-01-02T00-00-00/docs");
    EXPECT_EQ(finalize("2025-01-02T00-00-00"), 0);
    EXPECT_EQ(latest(), "2025-01-02T00-00-00");
    EXPECT_TRUE(fs::is_directory(base() + "/2025-01-02T00-00-00/docs"));
    EXPECT_FALSE(fs::exists(base() + "/.incomplete-2025-01-01T09-00-00"));
    EXPECT_FALSE(fs::exists(base() + "/.incomplete-2025-01-02T00-00-00"));
}

TEST_F(FinalizeOnShell, MissingWorkFolderChangesNothing) {
    fs::create_directories(base() + "/.incomplete-2025-01-01T09-00-00");
    EXPECT_NE(finalize("2025-01-02T00-00-00"), 0);
    EXPECT_EQ(latest(), "2025-01-01T00-00-00");
    EXPECT_TRUE(fs::exists(base() + "/.incomplete-2025-01-01T09-00-00"));
}

TEST_F(FinalizeOnShell, TakenNameIsRefusedInsteadOfNestingTheWorkFolder) {
    fs::create_directories(base() + "/.incomplete-2025-01-01T00-00-00/docs");
    EXPECT_NE(finalize("2025-01-01T00-00-00"), 0);
    EXPECT_FALSE(fs::exists(base() + "/2025-01-01T00-00-00/.incomplete-2025-01-01T00-00-00"));
    EXPECT_TRUE(fs::is_directory(base() + "/.incomplete-2025-01-01T00-00-00/docs"));
    EXPECT_EQ(latest(), "2025-01-01T00-00-00");
}

}  // namespace
}  // namespace quorvel
