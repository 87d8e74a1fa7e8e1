// An rclone target encrypted at rest over a local folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "rclone/addressing.hpp"
#include "rclone/rclone.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr const char* k_passphrase = "correct horse ✓ battery";
constexpr const char* k_salt = "pinch of salt";

class RcloneCrypt : public ::testing::Test {
protected:
    void SetUp() override {
        sb.write("rclone.conf", "");
        write_sample_sources(sb);
        // A binary file: every byte value, then random bytes.
        std::string bytes;
        for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
        std::mt19937 gen(42);
        for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(gen() & 0xff);
        sb.write("src/docs/blob.bin", bytes);
        blob = bytes;
    }

    RunResult backup() const {
        return sb.run({"run", "--backend", "rclone", "--host", "", "--dest", sb.path("vault"), "--name", "site",
                       "--crypt-salt", k_salt, "--source", sb.path("src/docs")},
                      {{"QUORVEL_CRYPT_PASSWORD", k_passphrase}});
    }

    config::Target target(const std::string& passphrase = k_passphrase) const {
        config::Target t;
        t.name = "site";
        t.backend = config::Backend::Rclone;
        t.dest = sb.path("vault");
        t.sources = {sb.path("src/docs")};
        t.crypt_password = passphrase;
        t.crypt_salt = k_salt;
        return t;
    }

    Sandbox sb;
    std::string blob;
};

}  // namespace

TEST_F(RcloneCrypt, NamesAndContentsAreEncryptedAndReadBackWithTheSameSecrets) {
    const auto r = backup();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string s = completed_snapshot(r.out);
    EXPECT_NE(r.out.find("== site (rclone " + sb.path("vault") + "/site) ==\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("$ rclone copy -v --links --create-empty-src-dirs -- " + sb.path("src/docs") +
                         " qcrypt:site/" + s + "/docs\n"),
              std::string::npos)
        << r.out;

    // Nothing readable on disk: no clear name, and no file holds the clear contents.
    const auto stored = tree(sb.path("vault"));
    ASSERT_GE(stored.size(), 5u);
    for (const auto& entry : stored) {
        for (const std::string& clear :
             std::vector<std::string>{"site", "docs", "a.txt", "blob", "sub", s.substr(0, 10)})
            EXPECT_EQ(entry.find(clear), std::string::npos) << entry;
        if (!entry.ends_with("/")) EXPECT_EQ(sb.read(sb.path("vault/" + entry)).find("alpha"), std::string::npos);
    }

    // A fresh rclone with the obscured secrets in its environment reads every byte back.
    ProcessEnvScope scope(sb);
    const auto env = rclone::rclone_env(target());
    const auto blob_back = run_rclone_cli(sb, {"cat", "qcrypt:site/" + s + "/docs/blob.bin"}, env);
    ASSERT_EQ(blob_back.code, 0) << blob_back.err;
    EXPECT_TRUE(blob_back.out == blob) << "decrypted bytes differ";
    const auto b = run_rclone_cli(sb, {"cat", "qcrypt:site/" + s + "/docs/sub/b.txt"}, env);
    EXPECT_EQ(b.out, "bravo bravo\n");

    // The listing goes through the crypt remote; a wrong passphrase is an
    // error, not an empty destination.
    auto listed = rclone::list_snapshot_folders(target());
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<std::string>{s}));
    auto wrong = rclone::list_snapshot_folders(target("wrong passphrase"));
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().chain().find("wrong crypt_password or crypt_salt?"), std::string::npos)
        << wrong.error().chain();
}

// Through crypt, `rclone check` compares sizes alone and misses a changed file
// of the same size; the snapshot check must not.
TEST_F(RcloneCrypt, CheckFindsASameSizeChange) {
    const auto r = backup();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string s = completed_snapshot(r.out);
    ProcessEnvScope scope(sb);
    auto same = rclone::check_snapshot_rclone(target(), s);
    ASSERT_TRUE(same) << same.error().chain();
    EXPECT_EQ(*same, 0u);

    const std::string path = sb.path("src/docs/a.txt");
    const auto mtime = fs::last_write_time(path);
    std::ofstream(path, std::ios::trunc) << "ALPHA\n";
    fs::last_write_time(path, mtime);

    // What a size-only comparison says about it.
    const auto naive = run_rclone_cli(sb, {"check", sb.path("src/docs"), "qcrypt:site/" + s + "/docs", "--one-way"},
                                      rclone::rclone_env(target()));
    EXPECT_NE(naive.err.find(": 0 differences found"), std::string::npos) << naive.err;

    testing::internal::CaptureStdout();
    auto changed = rclone::check_snapshot_rclone(target(), s);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(changed) << changed.error().chain();
    EXPECT_EQ(*changed, 1u);
    EXPECT_EQ(printed, "    1 difference(s) under docs\n");
}
