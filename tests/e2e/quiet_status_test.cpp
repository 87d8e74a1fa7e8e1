// `run --quiet`, `prune --quiet` and `status` against real backups over the
// loopback sshd: silence on success, the failed target's whole story on
// stderr, and the history read back per target.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/backends.hpp"

namespace quorvel::test {
namespace {

class QuietStatus : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<TestBackend>(sb, BackendKind::SshKey, BackendOptions{.ssh_dest = "dest"});
        QUORVEL_REQUIRE_BACKEND(*backend);
        sb.write("src/docs/a.txt", "alpha\n");
    }

    // A target of the sources over the server, into its own folder unless `dest` names another.
    [[nodiscard]] std::string target(const std::string& name, const std::string& extra,
                                     const std::string& dest = "") const {
        return backend->target_block(name, {sb.path("src/docs")}, extra, dest) + "\n";
    }

    [[nodiscard]] RunResult quorvel(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-c", "cfg/quorvel.toml"});
        return sb.run(args);
    }

    Sandbox sb;
    std::unique_ptr<TestBackend> backend;
};

TEST_F(QuietStatus, QuietRunIsSilentUnlessATargetFails) {
    // "bad" backs up into a folder its user may not create.
    sb.write("cfg/quorvel.toml", "notify = false\n" + target("good", "[target.retention]\nkeep_last = 3\n") +
                                     target("bad", "max_age = \"1d\"\n", "/root/quorvel-forbidden/dest"));

    const RunResult good = quorvel({"run", "--quiet", "-t", "good"});
    EXPECT_EQ(good.code, 0) << good.err;
    EXPECT_EQ(good.out, "");
    EXPECT_EQ(good.err, "");
    const RunResult pruned = quorvel({"prune", "--quiet", "-t", "good"});
    EXPECT_EQ(pruned.code, 0) << pruned.err;
    EXPECT_EQ(pruned.out + pruned.err, "");

    const RunResult both = quorvel({"run", "--quiet"});
    EXPECT_EQ(both.code, 1);
    EXPECT_EQ(both.out, "");
    // Only the failed target, from its header through what its tools said to
    // the error, then the final count.
    EXPECT_TRUE(both.err.starts_with("== bad (" + SshServer::user() + "@127.0.0.1) ==\n")) << both.err;
    EXPECT_EQ(both.err.find("== good"), std::string::npos) << both.err;
    // The work folder cannot be made: the remote shell's own message.
    EXPECT_NE(both.err.find("could not prepare the work folder on the destination (ssh exit 1): mkdir: "),
              std::string::npos)
        << both.err;
    EXPECT_NE(both.err.find("ermission denied"), std::string::npos) << both.err;
    EXPECT_TRUE(both.err.ends_with("\nerror: 1 target(s) failed\n")) << both.err;

    // Without --quiet the same run prints both targets on stdout as before.
    const RunResult loud = quorvel({"run"});
    EXPECT_EQ(loud.code, 1);
    EXPECT_NE(loud.out.find("== good ("), std::string::npos);
    EXPECT_NE(loud.out.find("== bad ("), std::string::npos);

    // status: good backed up, bad never and overdue by its max_age.
    const RunResult status = quorvel({"status", "--json"});
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(status.err, "error: 1 target(s) overdue\n");
    const auto doc = nlohmann::json::parse(status.out);
    ASSERT_EQ(doc["targets"].size(), 2u) << status.out;
    const auto& g = doc["targets"][0];
    EXPECT_EQ(g["target"], "good");
    EXPECT_TRUE(g["last_success"]["snapshot"].get<std::string>().starts_with("20")) << g;
    EXPECT_TRUE(g["last_failure"].is_null());
    EXPECT_TRUE(g["max_age_seconds"].is_null());
    EXPECT_EQ(g["overdue"], false);
    const auto& b = doc["targets"][1];
    EXPECT_TRUE(b["last_success"].is_null());
    EXPECT_EQ(b["last_failure"]["op"], "backup");
    EXPECT_TRUE(b["last_failure"]["detail"].get<std::string>().starts_with("could not prepare the work folder")) << b;
    EXPECT_EQ(b["max_age_seconds"], 86400);
    EXPECT_EQ(b["overdue"], true);

    const RunResult one = quorvel({"status", "-t", "good"});
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_TRUE(one.out.starts_with("== good (" + SshServer::user() + "@127.0.0.1) ==\n  last backup: ")) << one.out;
    EXPECT_TRUE(one.out.ends_with("  last failure: none\n  · never overdue (no max_age and no enabled schedule)\n"))
        << one.out;
}

}  // namespace
}  // namespace quorvel::test
