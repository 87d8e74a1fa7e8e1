// The time limits that every rclone call runs with, and the walk up an rclone
// location that `verify` uses to find where a destination would be created.
#include <gtest/gtest.h>

#include "rclone/call.hpp"
#include "rclone/dest_check.hpp"
#include "support/scoped_env.hpp"

namespace quorvel {
namespace {

using Env = platform::EnvAdditions;

TEST(RcloneTimeLimits, AddedUnlessTheCallOrTheUserSetsThem) {
    test::ScopedEnv env;
    env.unset("RCLONE_CONTIMEOUT").unset("RCLONE_TIMEOUT").unset("RCLONE_LOW_LEVEL_RETRIES");
    EXPECT_EQ(rclone::with_time_limits({{"RCLONE_FTP_HOST", "h"}}), (Env{{"RCLONE_FTP_HOST", "h"},
                                                                         {"RCLONE_CONTIMEOUT", "15s"},
                                                                         {"RCLONE_TIMEOUT", "30s"},
                                                                         {"RCLONE_LOW_LEVEL_RETRIES", "2"}}));

    // A user who set a limit (even to 0, rclone's "none") keeps it.
    env.set("RCLONE_TIMEOUT", "0");
    EXPECT_EQ(rclone::with_time_limits({{"RCLONE_CONTIMEOUT", "1m"}}),
              (Env{{"RCLONE_CONTIMEOUT", "1m"}, {"RCLONE_LOW_LEVEL_RETRIES", "2"}}));
}

TEST(RcloneParentLocation, OneLevelUpInRclonesSyntax) {
    const struct {
        const char* location;
        const char* parent;  // nullptr: none
    } cases[] = {
        {"/srv/backups/cloud", "/srv/backups"},
        {"/srv/backups/cloud/", "/srv/backups"},
        {"/srv", "/"},
        {"/", nullptr},
        {":ftp:backups/site/cloud", ":ftp:backups/site"},
        {":ftp:backups", ":ftp:"},
        {":ftp:", nullptr},
        {"gdrive:backups/cloud", "gdrive:backups"},
        {"gdrive:cloud", "gdrive:"},
        {"gdrive:", nullptr},
        {"qcrypt:cloud", "qcrypt:"},
        {"relative/cloud", "relative"},
        {"relative", nullptr},
        {"./-dash/cloud", "./-dash"},
        {"/with:colon/x", "/with:colon"},
    };
    for (const auto& c : cases) {
        const auto parent = rclone::parent_location(c.location);
        if (c.parent == nullptr) {
            EXPECT_FALSE(parent) << c.location << " -> " << parent.value_or("");
        } else {
            EXPECT_EQ(parent.value_or("(none)"), c.parent) << c.location;
        }
    }
}

}  // namespace
}  // namespace quorvel
