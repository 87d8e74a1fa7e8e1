#pragma once
// A real OpenSSH server on 127.0.0.1 for end-to-end tests.
//
// SshServer starts /usr/sbin/sshd on a free loopback port with a throwaway
// host key and a throwaway client key that is authorised for every account
// (root and the test account). The test account has /bin/sh as its login
// shell (much faster logins than root's) and a fixed password for the
// askpass road; it is created on first use (the tests run as root).
//
// The server's files live on this machine, so a test inspects a destination
// folder directly; make_dest() creates one the test account can write to.
//
// install_client() keeps ssh's known-hosts entries inside the sandbox without
// changing the program's argument vectors: it puts a wrapper named `ssh` into
// the sandbox's bin folder (first on PATH) that runs /usr/bin/ssh with -F and
// a test config (UserKnownHostsFile in the sandbox, GlobalKnownHostsFile
// /dev/null, no agent, LogLevel ERROR), and records every argument vector it
// is given in ssh_argv_log(sandbox). The server's host key is already known
// there, as after a first contact; a test of the first contact removes
// known_hosts_path(sandbox).
//
// Typical use:
//   class MyTest : public quorvel::test::SshTest {};
//   TEST_F(MyTest, Backs) { auto r = sb.run({"run", "--host", server.host(), ...}); }
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace quorvel::test {

class SshServer {
public:
    // Starts the server; started() tells whether it came up, error() why not.
    SshServer();
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] const std::string& error() const { return error_; }

    [[nodiscard]] std::string host() const { return "127.0.0.1"; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::string port_text() const { return std::to_string(port_); }
    // The test account: /bin/sh login shell, password password(), key key_path().
    [[nodiscard]] static std::string user();
    [[nodiscard]] static std::string password();
    // Private key (mode 0600, owned by root) authorised for user() and root.
    [[nodiscard]] std::string key_path() const { return dir_ + "/client_key"; }
    // "[127.0.0.1]:{port} ssh-ed25519 AAAA..." as ssh writes it to known_hosts.
    [[nodiscard]] std::string known_hosts_line() const;
    // The server's own folder (keys, config, log); removed by the destructor.
    [[nodiscard]] const std::string& dir() const { return dir_; }
    [[nodiscard]] std::string log() const;

    // Writes the known-hosts wrapper and its config into the sandbox.
    void install_client(const Sandbox& sb) const;
    // Adds the server's host key to the sandbox's known_hosts (for tests of
    // StrictHostKeyChecking=yes).
    void trust_host_key(const Sandbox& sb) const;
    // Copies the client key to path (parents created), mode 0600.
    void copy_key_to(const std::string& path) const;

    // Creates a folder and its missing parents, each owned by user() (mode
    // 0755); an existing folder is handed to user().
    void make_dest(const std::string& path) const;

    // Runs a command on the server as user() with the client key; the exit
    // code (-1 when ssh did not end normally) and captured output.
    [[nodiscard]] RunResult remote(const std::string& command) const;

private:
    std::string dir_;
    std::uint16_t port_ = 0;
    int pid_ = -1;
    std::string error_;
};

// Where the sandbox's ssh wrapper records argument vectors: one argument per
// line, each invocation followed by a line "--".
std::string ssh_argv_log(const Sandbox& sb);
// Where the sandbox's ssh writes the host keys it learns.
std::string known_hosts_path(const Sandbox& sb);

// Runs quorvel like Sandbox::run, with a prefix command in front (for
// example {"setsid"} for no controlling terminal, or setpriv to drop
// capabilities).
RunResult run_with_prefix(const Sandbox& sb, const std::vector<std::string>& prefix,
                          const std::vector<std::string>& args, const platform::EnvAdditions& extra = {},
                          const std::string& cwd = "");

// Fails the test under CI=true, skips it otherwise, when the server did not start.
#define QUORVEL_REQUIRE_SSHD(server)                                                            \
    do {                                                                                        \
        if (!(server).started()) {                                                              \
            if (::quorvel::test::in_ci()) FAIL() << "sshd did not start: " << (server).error(); \
            GTEST_SKIP() << "sshd did not start: " << (server).error();                         \
        }                                                                                       \
    } while (0)

// A sandbox and a running server with the client installed in the sandbox.
class SshTest : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVEL_REQUIRE_SSHD(server);
        server.install_client(sb);
    }

    Sandbox sb;
    SshServer server;
};

}  // namespace quorvel::test
