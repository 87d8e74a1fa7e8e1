#pragma once
// The account a system service of a configuration runs as: the owner of the
// configuration file, so that its sources with "~", HOME, the lock folder and
// the history are that user's and not root's. Pure: the account is looked up
// by the caller.
#include <string>
#include <vector>

#include "config/model.hpp"
#include "platform/account.hpp"
#include "platform/error.hpp"
#include "schedule/units.hpp"

namespace quorvel::schedule {

// The account's user and primary group by name, or by number where a name
// does not meet systemd's strict rules for user and group names (letters,
// digits, "_" and "-", not beginning with a digit or "-", at most 31
// characters), which are also free of its "%" specifiers.
RunAs run_as(const platform::Account& owner);

// The account for the system units of the configuration at `config_path`
// that `owner` owns. Refused when the file belongs to root and a source of a
// target that one of `schedules` runs begins with "~": as root that is
// root's home folder, rarely what a user's "~/Documents" means. Writing the
// source as an absolute path says that root's own folder is meant.
Result<RunAs> system_service_account(const platform::Account& owner, const config::Config& config,
                                     const std::vector<config::Schedule>& schedules, const std::string& config_path);

}  // namespace quorvel::schedule
