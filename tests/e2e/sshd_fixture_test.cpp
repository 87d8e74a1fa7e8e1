// The ssh server fixture itself: the server answers key logins, and the
// sandbox's ssh wrapper keeps learned host keys inside the sandbox.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

// An empty subclass that reuses SshTest's `server` and `sb` members under this suite's own name.
class SshFixture : public SshTest {};

TEST_F(SshFixture, KeyLoginAsTestAccountRunsRemoteCommands) {
    // `$0` prints the name of the shell that runs the remote command, so the expected "sh" shows
    // the command went through the account's /bin/sh login shell.
    auto r = server.remote("id -un; echo \"$0\"");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, SshServer::user() + "\nsh\n");
}

TEST_F(SshFixture, WrapperKeepsKnownHostsInTheSandboxAndRecordsArguments) {
    // Without a known-hosts file the server is unknown, so accept-new has to record it; the check
    // below then looks for the bracketed "[host]:port" entry that ssh writes for a port other than
    // 22.
    std::filesystem::remove(known_hosts_path(sb));  // a first contact
    platform::Command c{sb.bin_dir() + "/ssh",
                        {"-p", server.port_text(), "-i", server.key_path(), "-o", "StrictHostKeyChecking=accept-new",
                         "-o", "BatchMode=yes", SshServer::user() + "@" + server.host(), "echo connection-ok"},
                        sb.env()};
    auto r = platform::run(c, platform::collected());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status.success()) << r->err;
    EXPECT_EQ(r->out, "connection-ok\n");
    EXPECT_NE(sb.read(known_hosts_path(sb)).find("[127.0.0.1]:" + server.port_text()), std::string::npos);
    // The wrapper's log is expected to hold the last argument on its own line, followed by a "--"
    // line.
    EXPECT_NE(sb.read(ssh_argv_log(sb)).find("echo connection-ok\n--\n"), std::string::npos);
}

TEST_F(SshFixture, TrustedHostKeyPassesStrictChecking) {
    // The host key is recorded first because StrictHostKeyChecking=yes refuses unknown hosts; with
    // BatchMode=yes a refusal ends the command with a failure status and does not prompt.
    server.trust_host_key(sb);
    platform::Command c{sb.bin_dir() + "/ssh",
                        {"-p", server.port_text(), "-i", server.key_path(), "-o", "StrictHostKeyChecking=yes", "-o",
                         "BatchMode=yes", SshServer::user() + "@" + server.host(), "true"},
                        sb.env()};
    auto r = platform::run(c, platform::collected());
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status.success()) << r->err;
}

}  // namespace
}  // namespace quorvel::test
