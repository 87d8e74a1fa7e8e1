// The server's host key on first contact (StrictHostKeyChecking=accept-new)
// against the real sshd: ssh learns it, and quorvel names it once per run
// with the fingerprint ssh recorded; a changed key stays refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/process.hpp"
#include "support/backends.hpp"

namespace quorvel::test {
namespace {

class HostKey : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<TestBackend>(sb, BackendKind::SshKey);
        QUORVEL_REQUIRE_BACKEND(*backend);
        sb.write("src/docs/a.txt", "alpha\n");
        std::filesystem::remove(known_hosts_path(sb));  // the server was never contacted
    }

    [[nodiscard]] const SshServer& server() const { return backend->ssh_server(); }
    [[nodiscard]] std::string target(const std::string& name) const {
        return backend->target_block(name, {sb.path("src/docs")}) + "\n";
    }

    // The line that names the server's key, with the fingerprint ssh-keygen
    // gives for the server's own public key.
    [[nodiscard]] std::string learnt_line() const {
        const RunResult r =
            run_collected(platform::Command{"ssh-keygen", {"-l", "-f", server().dir() + "/host_ed25519.pub"}, {}});
        EXPECT_EQ(r.code, 0) << r.err;
        std::istringstream words(r.out);
        std::string bits, fingerprint;
        words >> bits >> fingerprint;
        EXPECT_TRUE(fingerprint.starts_with("SHA256:")) << r.out;
        return "  warning: learnt the host key of 127.0.0.1:" + server().port_text() + " (ED25519 " + fingerprint +
               ") — compare it with the server's";
    }

    [[nodiscard]] static int count(const std::string& text, const std::string& line) {
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    Sandbox sb;
    std::unique_ptr<TestBackend> backend;
};

// Two targets on the same host, each with several ssh sessions (backup,
// finalisation, listing, clean-up): one line for the whole run; none on
// the next run, which finds the key known.
TEST_F(HostKey, LearntKeyIsNamedOncePerRun) {
    sb.write("quorvel.toml",
             "notify = false\n" + target("one") + "[target.retention]\nkeep_last = 1\n\n" + target("two"));
    const RunResult first = sb.run({"run"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_EQ(count(first.err, learnt_line() + "\n"), 1) << first.err;
    EXPECT_EQ(count(first.err, "learnt the host key"), 1) << first.err;
    EXPECT_NE(sb.read(known_hosts_path(sb)).find(server().known_hosts_line()), std::string::npos);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"run"}, {"verify"}, {"list", "-t", "one"}}) {
        const RunResult again = sb.run(args);
        EXPECT_EQ(again.code, 0) << args[0] << again.out << again.err;
        EXPECT_EQ(again.err.find("learnt the host key"), std::string::npos) << args[0] << again.err;
    }
}

// The first contact of `verify` is its login check, and of `list` its listing.
TEST_F(HostKey, FirstContactOfAnyCommandNamesTheKey) {
    sb.write("quorvel.toml", target("nas"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"verify"}, {"list", "-t", "nas"}}) {
        std::filesystem::remove(known_hosts_path(sb));
        const RunResult r = sb.run(args);
        EXPECT_EQ(r.code, 0) << args[0] << r.out << r.err;
        EXPECT_EQ(r.err, learnt_line() + "\n") << args[0];
    }
}

// A different key recorded for the server: ssh refuses it as before, nothing
// is learnt or named, and the recorded key stays.
TEST_F(HostKey, ChangedKeyIsRefusedAndNothingIsLearnt) {
    const RunResult made = run_collected(
        platform::Command{"ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", sb.path("other_key")}, {}});
    ASSERT_EQ(made.code, 0) << made.err;
    std::istringstream pub(sb.read("other_key.pub"));
    std::string type, blob;
    pub >> type >> blob;
    const std::string recorded = "[127.0.0.1]:" + server().port_text() + " " + type + " " + blob + "\n";
    sb.write(known_hosts_path(sb), recorded);
    sb.write("quorvel.toml", "notify = false\n" + target("nas"));

    const RunResult r = sb.run({"run"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.err.find("learnt the host key"), std::string::npos) << r.err;
    EXPECT_EQ(sb.read(known_hosts_path(sb)), recorded);
    EXPECT_FALSE(std::filesystem::exists(sb.path("remote/nas")));
}

}  // namespace
}  // namespace quorvel::test
