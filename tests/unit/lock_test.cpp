// Target locks: identity, hash, file name, lock folder, and the lock itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/environment.hpp"
#include "services/lock.hpp"
#include "support/scoped_env.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

config::Target nas() {
    config::Target t;
    t.name = "nas";
    t.host = "nas.local";
    t.user = "me";
    t.dest = "/backups";
    return t;
}

TEST(LockIdentity, FivePartsNormalised) {
    auto t = nas();
    EXPECT_EQ(services::lock_identity(t), "Ssh/nas.local/22//backups/nas");
    t.host = " nas.local\t";
    t.dest = "/Backups//";
    t.port = 2222;
    t.backend = config::Backend::Ftp;
    t.name = " my nas ";
    EXPECT_EQ(services::lock_identity(t), "Ftp/nas.local/2222//Backups/ my nas ");
}

TEST(LockIdentity, Fnv1a64) {
    EXPECT_EQ(services::fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(services::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(services::fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

TEST(LockIdentity, SafeNameMapsEachCharacter) {
    EXPECT_EQ(services::lock_safe_name("my nas"), "my_nas");
    EXPECT_EQ(services::lock_safe_name("Ab-9._x"), "Ab-9._x");
    EXPECT_EQ(services::lock_safe_name("a/b\\c"), "a_b_c");
    EXPECT_EQ(services::lock_safe_name("café✓"), "caf__");
}

TEST(LockFile, FolderNameAndWhatSharesALock) {
    test::ScopedEnv env;
    env.set("HOME", "/home/me");
    auto t = nas();
    t.name = "my nas";
    const std::string path = services::lock_file_path(t);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(services::fnv1a_64(services::lock_identity(t))));
    EXPECT_EQ(path, std::string("/home/me/.cache/quorvel/quorvel-my_nas-") + hash + ".lock");

    auto same = t;
    same.dest = "/backups/";
    same.host = "nas.local ";
    same.key = "~/other";  // not part of the identity
    EXPECT_EQ(services::lock_file_path(same), path);
    auto other_dest = t, other_port = t, other_backend = t;
    other_dest.dest = "/Backups";
    other_port.port = 23;
    other_backend.backend = config::Backend::Rclone;
    for (const auto& other : {other_dest, other_port, other_backend}) {
        EXPECT_NE(services::lock_file_path(other), path);
    }

    env.set("HOME", "").set("USERPROFILE", "/profile");
    EXPECT_TRUE(services::lock_file_path(t).starts_with("/profile/.cache/quorvel/quorvel-my_nas-"));
    env.unset("HOME").unset("USERPROFILE");
    EXPECT_EQ(fs::path(services::lock_file_path(t)).parent_path().string(), platform::temp_folder());
}

class LockTarget : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-lock-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        home_ = tmpl;
        env_.set("HOME", home_);
    }
    void TearDown() override { fs::remove_all(home_); }

    std::string home_;
    test::ScopedEnv env_;
};

TEST_F(LockTarget, ExclusiveUntilReleased) {
    auto first = services::lock_target(nas());
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_TRUE(fs::exists(services::lock_file_path(nas())));

    auto second = services::lock_target(nas());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().chain(),
              "target 'nas' is busy — another Quorvel run (CLI or desktop app) is already backing up or pruning it");

    auto elsewhere = nas();
    elsewhere.dest = "/other";
    EXPECT_TRUE(services::lock_target(elsewhere));

    first->release();
    EXPECT_TRUE(services::lock_target(nas()));  // the file stays; a released lock does not block
}

TEST_F(LockTarget, UnopenableLockFile) {
    fs::create_directories(home_ + "/.cache");
    { std::ofstream(home_ + "/.cache/quorvel") << "a file, not a folder"; }
    auto lock = services::lock_target(nas());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().chain(),
              "could not open lock file " + services::lock_file_path(nas()) + ": Not a directory");
}

}  // namespace
}  // namespace quorvel
