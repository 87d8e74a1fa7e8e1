#pragma once
// A local account as the account database describes it: what a service that
// runs as that account gets as its user, group and home folder.
#include <optional>
#include <string>

namespace quorvel::platform {

struct Account {
    long long uid = 0;
    long long gid = 0;  // the account's primary group
    std::string user;
    std::string group;  // the primary group's name; its gid in decimal when it has none
    std::string home;
};

// The account of this user id; nothing when the database has none (and
// always nothing on Windows, where files carry no such owner here).
std::optional<Account> account_of(long long uid);

}  // namespace quorvel::platform
