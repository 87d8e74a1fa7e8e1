// Target locks: identity, hash, file name, lock folder, and the lock itself.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/environment.hpp"
#include "services/lock.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// No port or backend is set here; the identities below show that these default to port 22 and Ssh.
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
    // The identity joins backend, host, port, dest and name with slashes; the double slash comes
    // from the dest's own leading slash.
    EXPECT_EQ(services::lock_identity(t), "Ssh/nas.local/22//backups/nas");
    t.host = " nas.local\t";
    t.dest = "/Backups//";
    t.port = 2222;
    t.backend = config::Backend::Ftp;
    t.name = " my nas ";
    // Blanks around the host are trimmed and trailing slashes of dest dropped, but the case of
    // dest and the blanks in the name are kept.
    EXPECT_EQ(services::lock_identity(t), "Ftp/nas.local/2222//Backups/ my nas ");
}

TEST(LockIdentity, Fnv1a64) {
    // The empty string hashes to the starting value, because no byte is mixed in.
    EXPECT_EQ(services::fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(services::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(services::fnv1a_64("foobar"), 0x85944171f73967e8ULL);
}

TEST(LockIdentity, SafeNameMapsEachCharacter) {
    EXPECT_EQ(services::lock_safe_name("my nas"), "my_nas");
    EXPECT_EQ(services::lock_safe_name("Ab-9._x"), "Ab-9._x");
    EXPECT_EQ(services::lock_safe_name("a/b\\c"), "a_b_c");
    // é and ✓ take several bytes each in UTF-8 yet give one underscore each, so the mapping works
    // per character, not per byte.
    EXPECT_EQ(services::lock_safe_name("café✓"), "caf__");
}

TEST(LockFile, FolderNameAndWhatSharesALock) {
    test::ScopedEnv env;
    env.set("HOME", "/home/me");
    auto t = nas();
    t.name = "my nas";
    // The path is the home folder's .cache/quorvel, then quorvel-, the safe name, a dash, the
    // identity's hash as 16 lower-case hex digits, and .lock.
    const std::string path = *services::lock_file_path(t);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(services::fnv1a_64(services::lock_identity(t))));
    EXPECT_EQ(path, std::string("/home/me/.cache/quorvel/quorvel-my_nas-") + hash + ".lock");

    // Changes that normalise to the same identity share the lock file; changing the case of dest,
    // the port or the backend gives a different one.
    auto same = t;
    same.dest = "/backups/";
    same.host = "nas.local ";
    same.key = "~/other";  // not part of the identity
    EXPECT_EQ(*services::lock_file_path(same), path);
    auto other_dest = t, other_port = t, other_backend = t;
    other_dest.dest = "/Backups";
    other_port.port = 23;
    other_backend.backend = config::Backend::Rclone;
    for (const auto& other : {other_dest, other_port, other_backend}) {
        EXPECT_NE(*services::lock_file_path(other), path);
    }

    // An empty HOME counts as unset, so USERPROFILE is used.
    env.set("HOME", "").set("USERPROFILE", "/profile");
    EXPECT_TRUE(services::lock_file_path(t)->starts_with("/profile/.cache/quorvel/quorvel-my_nas-"));
    // Without either, the account's home folder, never the shared temporary folder.
    env.unset("HOME").unset("USERPROFILE");
    // The last fallback is compared with the current user's entry in the password database.
    const struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(*services::lock_file_path(t),
              std::string(account->pw_dir) + "/.cache/quorvel/quorvel-my_nas-" + hash + ".lock");
}

class LockTarget : public ::testing::Test {
protected:
    // HOME points at the temporary folder, so every lock folder these tests create lies inside it.
    void SetUp() override { env_.set("HOME", home_); }

    test::TempFolder tmp_{"lock"};
    // Members are initialised in declaration order, so tmp_ exists before home_ reads its root,
    // and env_ is destroyed before tmp_.
    const std::string home_ = tmp_.root();
    test::ScopedEnv env_;
};

TEST_F(LockTarget, ExclusiveUntilReleased) {
    auto first = services::lock_target(nas());
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_TRUE(fs::exists(*services::lock_file_path(nas())));

    // While first is held, the same identity is refused; a target that differs only in dest has
    // its own file and is granted.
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

// lstat describes a link itself rather than what it points to, the mask keeps only the mode bits,
// and a missing path gives 0.
unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(LockTarget, FolderAndFileOwnerOnly) {
    ASSERT_TRUE(services::lock_target(nas()));
    EXPECT_EQ(mode_of(home_ + "/.cache/quorvel"), 0700u);
    EXPECT_EQ(mode_of(*services::lock_file_path(nas())), 0600u);
}

// What stands at the folder's or the file's place and is not this user's own
// lock folder or file is never used, nor followed.
TEST_F(LockTarget, WhatIsNotAnOwnFolderOrFileIsRefused) {
    const std::string folder = home_ + "/.cache/quorvel";
    const std::string file = folder + "/" + services::lock_file_name(nas());
    const std::string elsewhere = home_ + "/elsewhere";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string error;
    };
    const Case cases[] = {
        {"a file at the folder's place", [&] { std::ofstream(folder) << "a file, not a folder"; },
         "could not use the lock folder " + folder + ": it is not a folder"},
        {"a link at the folder's place",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, folder);
         },
         "could not use the lock folder " + folder + ": it is a symbolic link; not following it"},
        {"a link at the file's place",
         [&] {
             fs::create_directories(folder);
             fs::create_symlink(elsewhere, file);
         },
         "could not open lock file " + file + ": it is a symbolic link; not following it"},
    };
    // Each case starts from an empty .cache and no elsewhere folder, so in the file case the
    // planted link dangles.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home_ + "/.cache");
        fs::remove_all(elsewhere);
        fs::create_directories(home_ + "/.cache");
        c.plant();
        auto lock = services::lock_target(nas());
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error().chain(), c.error);
        // Nothing may be created through a link: elsewhere must stay absent or empty.
        EXPECT_TRUE(!fs::exists(elsewhere) || fs::is_empty(elsewhere));
    }
}

}  // namespace
}  // namespace quorvel
