/*
 * Decides whether an ssh failure means the server could never be reached, and if so builds a
 * one-line message. The message names user@host:port, the reason ssh printed and a hint. The input
 * can be raw stderr text or an Error whose chain carries that text in its message or in one of its
 * causes. Messages from a server that was reached but refused the login, and an unreachable line
 * with no reason after it, give no result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssh/unreachable.hpp"

namespace quorvel {
namespace {

// The port 2222 appears in every message. An empty user drops the "user@" part, as the
// name-resolution case shows.
config::Target nas(const std::string& user) {
    config::Target t;
    t.name = "nas";
    t.host = "nas.local";
    t.user = user;
    t.port = 2222;
    return t;
}

TEST(SshUnreachable, NamesWhereAndWhyFirstOnlyWhenSshCouldNotConnect) {
    struct Case {
        std::string user, stderr_text, expected;  // expected "" = not an unreachable server
    };
    const std::vector<Case> cases = {
        {"nasbk", "ssh: connect to host nas.local port 2222: Connection refused\r\n",
         "cannot reach nasbk@nas.local:2222 (connection refused) — is it on?"},
        {"nasbk", "ssh: connect to host nas.local port 2222: No route to host\n",
         "cannot reach nasbk@nas.local:2222 (no route to host) — is it on?"},
        {"nasbk", "ssh: connect to host nas.local port 2222: Connection timed out\n",
         "cannot reach nasbk@nas.local:2222 (connection timed out) — is it on?"},
        // rsync's own lines around ssh's, as a transfer that never connected prints them
        {"nasbk",
         "ssh: connect to host ::1 port 2222: Network is unreachable\nrsync: connection unexpectedly closed (0 bytes "
         "received so far) [sender]\n",
         "cannot reach nasbk@nas.local:2222 (network is unreachable) — is it on?"},
        {"", "ssh: Could not resolve hostname nas.local: Name or service not known\n",
         "cannot reach nas.local:2222 (name or service not known) — is the host name right?"},
        // an abbreviation keeps its capitals
        {"nasbk", "ssh: connect to host nas.local port 2222: EOF\n",
         "cannot reach nasbk@nas.local:2222 (EOF) — is it on?"},
        // reached, then refused or failed: not this error
        {"nasbk", "nasbk@nas.local: Permission denied (publickey,password).\n", ""},
        {"nasbk", "Host key verification failed.\n", ""},
        {"nasbk", "ssh: connect to host nas.local port 2222:\n", ""},
        {"nasbk", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stderr_text);
        // The reason is lower-cased unless it is an abbreviation such as EOF. A name-resolution
        // failure gets the host-name hint; every other reason gets "is it on?".
        const auto away = ssh::unreachable(nas(c.user), c.stderr_text);
        if (c.expected.empty()) {
            // gtest evaluates the streamed message only when the check fails, so chain() is called
            // only when a result exists.
            EXPECT_FALSE(away) << away->chain();
        } else {
            ASSERT_TRUE(away);
            EXPECT_EQ(away->chain(), c.expected);
        }
    }
    // Found after a step's own words, and among the causes of a step's
    // error, whichever one carries it.
    EXPECT_EQ(
        ssh::unreachable(nas("nasbk"), Error("could not prepare the work folder on the destination (ssh exit "
                                             "255): ssh: connect to host nas.local port 2222: Connection refused"))
            .value_or(Error("none"))
            .chain(),
        "cannot reach nasbk@nas.local:2222 (connection refused) — is it on?");
    // Here the ssh line is the cause, not part of the message; wrapping it in "backup failed" adds
    // one more outer level that the search has to see through.
    const Error step = Error("could not prepare the work folder on the destination (ssh exit 255)",
                             "ssh: connect to host nas.local port 2222: Connection refused");
    const auto away = ssh::unreachable(nas("nasbk"), std::move(Error(step)).wrap("backup failed"));
    ASSERT_TRUE(away);
    EXPECT_EQ(away->chain(), "cannot reach nasbk@nas.local:2222 (connection refused) — is it on?");
    // A failure unrelated to connecting, with exit 1, gives no result.
    EXPECT_FALSE(ssh::unreachable(nas("nasbk"), Error("deletion failed (ssh exit 1)", "rm: busy")));
}

}  // namespace
}  // namespace quorvel
