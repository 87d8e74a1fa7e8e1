// A destination host that accepts the connection and never answers: `run`
// ends with a clear failure instead of waiting without end, and the target's
// lock is free again for the next run. Real ssh and rsync for an ssh target,
// the real rclone for an ftp target, against a silent loopback listener.
#include <gtest/gtest.h>

#include <ostream>

#include "support/ftpd.hpp"
#include "support/silent_listener.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

// A hang is bounded generously here: the program's own limits end these runs
// well before; timeout(1) only keeps a regression from blocking the suite.
const std::vector<std::string> k_bounded = {"timeout", "-s", "KILL", "250"};

struct Case {
    std::string backend;
    std::string user;
    std::string password;
    std::string failure;  // a part of the final error line
    // rclone's own limit on waiting for a silent server (a minute for the FTP greeting),
    // shortened through its environment so the test does not wait it out.
    platform::EnvAdditions env = {};
    // The line of a run once nothing listens any more ("{port}" stands for the
    // port), where the backend words it; empty: not checked.
    std::string gone = {};
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.backend;
}

class DeadServer : public ::testing::TestWithParam<Case> {
protected:
    void write_config(std::uint16_t port) const {
        const Case& c = GetParam();
        sb.write("quorvel.toml", "[[target]]\nname = \"site\"\nbackend = \"" + c.backend +
                                     "\"\nhost = \"127.0.0.1\"\nport = " + std::to_string(port) + "\nuser = \"" +
                                     c.user + "\"\npassword = \"" + c.password +
                                     "\"\ndest = \"backups\"\nsources = [\"" + sb.path("src") +
                                     "\"]\n[target.retention]\nkeep_last = 2\n");
    }

    Sandbox sb;
};

TEST_P(DeadServer, RunFailsAndReleasesTheLock) {
    sb.write("rclone.conf", "");
    sb.write("src/a.txt", "alpha\n");
    SilentListener silent;
    ASSERT_TRUE(silent.listening());
    write_config(silent.port());

    const RunResult r = run_with_prefix(sb, k_bounded, {"run"}, GetParam().env);
    ASSERT_EQ(r.code, 1) << "exit " << r.code << " (137: still waiting when killed)\n" << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().failure), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("error: 1 target(s) failed\n")) << r.err;

    // The next run finds the target free (the server is gone by now, so it
    // fails quickly, for its own reason).
    silent.close();
    const RunResult next = run_with_prefix(sb, k_bounded, {"run"}, GetParam().env);
    EXPECT_EQ(next.code, 1) << next.out << next.err;
    EXPECT_EQ(next.err.find("is busy"), std::string::npos) << next.err;
    if (std::string gone = GetParam().gone; !gone.empty()) {
        gone.replace(gone.find("{port}"), 6, std::to_string(silent.port()));
        EXPECT_EQ(next.err, gone + "error: 1 target(s) failed\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, DeadServer,
    ::testing::Values(Case{"ssh",
                           "nobody",
                           "",
                           "Connection timed out during banner exchange",
                           {},
                           "  cannot reach nobody@127.0.0.1:{port} (connection refused) — is it on?\n"},
                      Case{"ftp", "nobody", "secret", "i/o timeout", {{"RCLONE_TIMEOUT", "2s"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.backend; });

}  // namespace
}  // namespace quorvel::test
