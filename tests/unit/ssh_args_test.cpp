// ssh argument vectors, the rsync remote-shell text, the askpass environment
// and home expansion, checked on their exact output.
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "ssh/ssh.hpp"
#include "support/scoped_env.hpp"
#include "support/ssh_options.hpp"

namespace quorvel {
namespace {

using Args = std::vector<std::string>;
using test::concat;
using test::joined;
using test::k_ssh_accept_new;
using test::k_ssh_bounds;
using test::k_ssh_password;

// The port is left at its default, which appears as "-p 22" in the expected arguments.
config::Target nas() {
    config::Target t;
    t.name = "nas";
    t.host = "nas.local";
    t.user = "me";
    return t;
}

TEST(SshCommand, KeyLoginWithoutPasswordRunsInBatchMode) {
    test::ScopedEnv env;
    env.unset("USERPROFILE");
    const auto c = ssh::ssh_command(nas(), "echo connection-ok");
    EXPECT_EQ(c.program, "ssh");
    // No key is given, so no -i appears; the order is port, host-key options, batch mode, session
    // bounds, and finally user@host and the command.
    EXPECT_EQ(c.args, concat({{"-p", "22"},
                              k_ssh_accept_new,
                              {"-o", "BatchMode=yes"},
                              k_ssh_bounds,
                              {"me@nas.local", "echo connection-ok"}}));
    // Without a password there are no environment additions for askpass.
    EXPECT_TRUE(c.env.empty());
}

// With a shared connection open, every form carries its options after the
// base options; a "%" of the path is doubled (ssh expands % sequences). The
// exit request names the same socket.
TEST(SshCommand, SharedConnectionReachesEveryForm) {
    test::ScopedEnv env;
    env.unset("USERPROFILE");
    auto t = nas();
    t.reuse_connection = true;
    t.ssh_control_path = "/run/user/1000/quorvel/77-a%bcde/s";
    // The path's single "%" appears as "%%" in the ControlPath option.
    const Args shared = {"-o", "ControlMaster=auto", "-o", "ControlPath=/run/user/1000/quorvel/77-a%%bcde/s",
                         "-o", "ControlPersist=60"};
    EXPECT_EQ(
        ssh::ssh_command(t, "ls").args,
        concat(
            {{"-p", "22"}, k_ssh_accept_new, shared, {"-o", "BatchMode=yes"}, k_ssh_bounds, {"me@nas.local", "ls"}}));
    // The rsync remote shell starts with "quorvel-ssh" instead of "ssh" and has no BatchMode, but
    // carries the same shared options.
    EXPECT_EQ(ssh::rsync_remote_shell(t),
              joined(concat({{"quorvel-ssh", "-p", "22"}, k_ssh_accept_new, shared, k_ssh_bounds})));
    const Args finalize = ssh::ssh_finalize_command(t, "mv").args;
    // The slice from index 4 to 10 assumes that "-p 22" and the accept-new options fill the first
    // four words of the finalize form.
    EXPECT_EQ(Args(finalize.begin() + 4, finalize.begin() + 10), shared);
    const auto exit = ssh::ssh_control_exit_command(t);
    EXPECT_EQ(exit.program, "ssh");
    // The exit request carries only the socket, "-O exit" and the destination, with no port or
    // other options.
    EXPECT_EQ(exit.args, (Args{"-o", "ControlPath=/run/user/1000/quorvel/77-a%%bcde/s", "-O", "exit", "me@nas.local"}));
    EXPECT_TRUE(exit.env.empty());
    // reuse_connection alone (no socket opened, e.g. a label) changes nothing.
    t.ssh_control_path.clear();
    // With an empty control path the arguments are identical to those of a target without
    // reuse_connection.
    EXPECT_EQ(ssh::ssh_command(t, "ls").args, ssh::ssh_command(nas(), "ls").args);
}

TEST(SshCommand, PasswordAndStrictHostKey) {
    test::ScopedEnv env;
    // DISPLAY is set so that its value passes through into the askpass environment.
    env.set("DISPLAY", ":7").unset("USERPROFILE");
    auto t = nas();
    t.password = "pw";
    t.strict_host_key = true;
    const auto c = ssh::ssh_command(t, "ls");
    EXPECT_EQ(
        c.args,
        concat(
            {{"-p", "22", "-o", "StrictHostKeyChecking=yes"}, k_ssh_password, k_ssh_bounds, {"me@nas.local", "ls"}}));
    // The order is checked: the askpass program is this executable, askpass use is forced, the
    // secret comes third, then DISPLAY from the environment, then the marker.
    const platform::EnvAdditions expected = {{"SSH_ASKPASS", *platform::executable_path()},
                                             {"SSH_ASKPASS_REQUIRE", "force"},
                                             {"QUORVEL_SSH_SECRET", "pw"},
                                             {"DISPLAY", ":7"},
                                             {"QUORVEL_ASKPASS", "1"}};
    EXPECT_EQ(c.env, expected);
    // The password is only ever in the environment, never an argument.
    for (const auto& a : c.args) EXPECT_EQ(a.find("pw"), std::string::npos) << a;
}

// A password of spaces is not trimmed away. It still goes into the environment and keeps BatchMode
// off, but of the password options only the one-prompt limit is added.
TEST(SshCommand, PasswordOfSpacesAsksOnceButOffersNoPasswordOptions) {
    auto t = nas();
    t.password = "   ";
    const auto c = ssh::ssh_command(t, "x");
    EXPECT_EQ(c.args, concat({{"-p", "22"},
                              k_ssh_accept_new,
                              {"-o", "NumberOfPasswordPrompts=1"},
                              k_ssh_bounds,
                              {"me@nas.local", "x"}}));
    ASSERT_EQ(c.env.size(), 5u);
    // Index 2 holds the secret, as in the order checked in the previous test.
    EXPECT_EQ(c.env[2], (std::pair<std::string, std::string>{"QUORVEL_SSH_SECRET", "   "}));
}

// The finalize form leaves out BatchMode but keeps the session bounds, and "~/.ssh/id" is expanded
// from HOME.
TEST(SshCommand, FinalizeFormHasNoBatchModeButTheSessionBounds) {
    test::ScopedEnv env;
    env.set("HOME", "/home/me");
    auto t = nas();
    t.port = 2222;
    t.key = "~/.ssh/id";
    EXPECT_EQ(
        ssh::ssh_finalize_command(t, "mv a b").args,
        concat({{"-p", "2222", "-i", "/home/me/.ssh/id"}, k_ssh_accept_new, k_ssh_bounds, {"me@nas.local", "mv a b"}}));
}

TEST(SshSecretEnv, OnlyForSshTargetsWithAPassword) {
    test::ScopedEnv env;
    env.unset("DISPLAY");
    auto t = nas();
    EXPECT_TRUE(ssh::ssh_secret_env(t).empty());
    t.password = "pw";
    // With DISPLAY unset, ":0" is used at index 3.
    EXPECT_EQ(ssh::ssh_secret_env(t)[3], (std::pair<std::string, std::string>{"DISPLAY", ":0"}));
    t.backend = config::Backend::Rclone;
    // Even with a password, the rclone backend gets no askpass environment.
    EXPECT_TRUE(ssh::ssh_secret_env(t).empty());
}

// The rsync remote shell is the ssh words joined with single spaces. The password options appear
// here as they do in ssh_command.
TEST(RsyncRemoteShell, WordsJoinedWithSpaces) {
    test::ScopedEnv env;
    env.set("HOME", "/home/me");
    auto t = nas();
    t.port = 2222;
    t.key = "~/.ssh/k";
    EXPECT_EQ(ssh::rsync_remote_shell(t),
              joined(concat({{"quorvel-ssh", "-p", "2222", "-i", "/home/me/.ssh/k"}, k_ssh_accept_new, k_ssh_bounds})));
    t.key.reset();
    t.password = "secret";
    EXPECT_EQ(ssh::rsync_remote_shell(t),
              joined(concat({{"quorvel-ssh", "-p", "2222"}, k_ssh_accept_new, k_ssh_password, k_ssh_bounds})));
}

TEST(RsyncRemoteShell, WordWithSpaceOrQuoteIsQuotedForRsync) {
    // rsync splits -e on spaces; inside single quotes a doubled quote is one quote.
    test::ScopedEnv env;
    const struct {
        std::string home;
        std::string shown;
    } cases[] = {
        {"/home/my self", "'/home/my self/k'"},
        {"/home/o'brien", "'/home/o''brien/k'"},
        {"/home/say \"hi\"", "'/home/say \"hi\"/k'"},
    };
    for (const auto& c : cases) {
        env.set("HOME", c.home);
        auto t = nas();
        t.key = "~/k";
        EXPECT_EQ(ssh::rsync_remote_shell(t),
                  joined(concat({{"quorvel-ssh", "-p", "22", "-i", c.shown}, k_ssh_accept_new, k_ssh_bounds})));
    }
}

// Only a leading "~" alone or followed by "/" or "\" is expanded; "~\\id" also comes out with "/".
// "~other" and a "~" later in the path stay as written.
TEST(ExpandHome, LeadingTildeOnly) {
    test::ScopedEnv env;
    env.set("HOME", "/home/me").set("USERPROFILE", "C:\\Users\\me");
    const std::pair<std::string, std::string> cases[] = {
        {"~", "/home/me"},
        {"~/id", "/home/me/id"},
        {"~\\id", "/home/me/id"},
        {"~other/id", "~other/id"},
        {"/abs/~/x", "/abs/~/x"},
        {"rel", "rel"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::expand_home(in), out) << in;

    // An empty HOME counts as unset, so USERPROFILE is used as the home folder.
    env.set("HOME", "");  // empty HOME: USERPROFILE is the home folder
    EXPECT_EQ(platform::expand_home("~"), "C:\\Users\\me");
    env.unset("USERPROFILE");
    EXPECT_EQ(platform::expand_home("~/id"), "~/id");  // no home folder known
    env.set("HOME", "/");
    // With HOME set to "/", the result is "/id" rather than "//id".
    EXPECT_EQ(platform::expand_home("~/id"), "/id");
}

}  // namespace
}  // namespace quorvel
