// Mapping TOML text onto the configuration records: values, defaults, and the
// reader's errors with their positions.
#include <gtest/gtest.h>

#include <string>

#include "config/config.hpp"

using namespace quorvel;
using config::Backend;
using config::Frequency;

namespace {

config::Config parse_ok(const std::string& toml) {
    auto c = config::parse_config(toml);
    EXPECT_TRUE(c) << c.error().chain();
    return c ? *c : config::Config{};
}

std::string parse_error(const std::string& toml) {
    auto c = config::parse_config(toml);
    if (c) return "(parsed)";
    EXPECT_TRUE(c.error().causes().empty());
    return c.error().chain();
}

}  // namespace

TEST(ConfigParse, EveryFieldIsMapped) {
    const auto c = parse_ok(R"(
notify = false

[[target]]
name = " nas "
backend = "ftp"
host = "ftp.local"
user = "me"
port = 2121
key = "~/.ssh/id"
password = "pw"
strict_host_key = true
dest = "backups"
sources = ["/a", "~/b"]
exclude = ["*.tmp", ""]
vpn = "office"
healthcheck = "https://hc.local/x"
bwlimit = "2M"
crypt_password = "cp"
crypt_salt = "cs"

[target.retention]
keep_last = 4294967295
keep_daily = 2
keep_weekly = 3
keep_monthly = 4

[[schedule]]
name = "nightly"
target = "nas"
frequency = "weekly"
minute = 255
hour = 23
weekday = 6
enabled = false
)");
    ASSERT_EQ(c.target.size(), 1u);
    ASSERT_EQ(c.schedule.size(), 1u);
    EXPECT_EQ(c.notify, std::optional<bool>(false));
    const auto& t = c.target[0];
    EXPECT_EQ(t.name, " nas ");  // texts are kept exactly as written
    EXPECT_EQ(t.backend, Backend::Ftp);
    EXPECT_EQ(t.host, "ftp.local");
    EXPECT_EQ(t.user, "me");
    EXPECT_EQ(t.port, 2121);
    EXPECT_EQ(t.key, std::optional<std::string>("~/.ssh/id"));
    EXPECT_EQ(t.password, "pw");
    EXPECT_TRUE(t.strict_host_key);
    EXPECT_EQ(t.dest, "backups");
    EXPECT_EQ(t.sources, (std::vector<std::string>{"/a", "~/b"}));
    EXPECT_EQ(t.exclude, (std::vector<std::string>{"*.tmp", ""}));
    EXPECT_EQ(t.vpn, "office");
    EXPECT_EQ(t.healthcheck, "https://hc.local/x");
    EXPECT_EQ(t.bwlimit, "2M");
    EXPECT_EQ(t.crypt_password, "cp");
    EXPECT_EQ(t.crypt_salt, "cs");
    ASSERT_TRUE(t.retention);
    EXPECT_EQ(t.retention->keep_last, 4294967295u);
    EXPECT_EQ(t.retention->keep_daily, 2u);
    EXPECT_EQ(t.retention->keep_weekly, 3u);
    EXPECT_EQ(t.retention->keep_monthly, 4u);
    const auto& s = c.schedule[0];
    EXPECT_EQ(s.name, "nightly");
    EXPECT_EQ(s.target, "nas");
    EXPECT_EQ(s.frequency, Frequency::Weekly);
    EXPECT_EQ(s.minute, 255);  // in range for the field; validation limits it later
    EXPECT_EQ(s.hour, 23);
    EXPECT_EQ(s.weekday, 6);
    EXPECT_FALSE(s.enabled);
}

TEST(ConfigParse, AbsentKeysTakeTheirDefaults) {
    const auto c = parse_ok(R"(
[[target]]
name = "nas"
host = ""
dest = "d"
sources = []
[[target]]
name = "two"
backend = "ftp"
host = "h"
dest = "d"
sources = ["/x"]
key = ""
port = 0
[target.retention]
[[schedule]]
name = "s"
target = "t"
frequency = "hourly"
)");
    EXPECT_FALSE(c.notify);
    EXPECT_TRUE(c.notify_enabled());
    ASSERT_EQ(c.target.size(), 2u);
    const auto& a = c.target[0];
    EXPECT_EQ(a.backend, Backend::Ssh);
    EXPECT_EQ(a.host, "");
    EXPECT_EQ(a.user, "");
    EXPECT_EQ(a.port, 22);
    EXPECT_FALSE(a.key);
    EXPECT_EQ(a.password, "");
    EXPECT_FALSE(a.strict_host_key);
    EXPECT_TRUE(a.sources.empty());
    EXPECT_TRUE(a.exclude.empty());
    EXPECT_EQ(a.vpn, "");
    EXPECT_EQ(a.healthcheck, "");
    EXPECT_EQ(a.bwlimit, "");
    EXPECT_EQ(a.crypt_password, "");
    EXPECT_EQ(a.crypt_salt, "");
    EXPECT_FALSE(a.retention);

    const auto& b = c.target[1];
    EXPECT_EQ(b.key, std::optional<std::string>(""));  // present but empty differs from absent
    EXPECT_EQ(b.port, 0);
    ASSERT_TRUE(b.retention);  // an empty table gives four zero counts
    EXPECT_FALSE(b.retention->active());
    EXPECT_FALSE(b.has_retention_policy());

    const auto& s = c.schedule[0];
    EXPECT_EQ(s.frequency, Frequency::Hourly);
    EXPECT_EQ(s.minute, 0);
    EXPECT_EQ(s.hour, 0);
    EXPECT_EQ(s.weekday, 0);
    EXPECT_TRUE(s.enabled);
}

TEST(ConfigParse, EmptyAndTargetlessDocuments) {
    const auto empty = parse_ok("");
    EXPECT_FALSE(empty.notify);
    EXPECT_TRUE(empty.target.empty());
    EXPECT_TRUE(empty.schedule.empty());

    const auto only_notify = parse_ok("notify = false\n");
    EXPECT_EQ(only_notify.notify, std::optional<bool>(false));
    EXPECT_TRUE(only_notify.target.empty());

    // Comments and blank lines only, with CR LF line breaks.
    EXPECT_TRUE(parse_ok("# nothing here\r\n\r\n").target.empty());
}

TEST(ConfigParse, UnlistedKeysAreIgnoredAtEveryLevel) {
    const auto c = parse_ok(R"(
comment = "top"
extra = { a = [1, 2.5, 1979-05-27] }
[[target]]
name = "nas"
host = "h"
dest = "d"
sources = ["/x"]
comment = 3
nested.deeper = true
[target.retention]
keep_last = 1
comment = "r"
[[schedule]]
name = "s"
target = "nas"
frequency = "daily"
comment = false
)");
    ASSERT_EQ(c.target.size(), 1u);
    EXPECT_EQ(c.target[0].retention->keep_last, 1u);
    EXPECT_EQ(c.schedule.size(), 1u);
}

TEST(ConfigParse, ReadsTheNewerTomlSyntax) {
    // Line breaks and a trailing comma in an inline table, \e and \x escapes,
    // a time without seconds.
    const auto c = parse_ok(
        "at = 07:32\n"
        "target = [{\n"
        "  name = \"n\\x41s\",\n"
        "  host = \"h\",\n"
        "  dest = \"\\e[0m\",\n"
        "  sources = [\"/x\",],\n"
        "}]\n");
    ASSERT_EQ(c.target.size(), 1u);
    EXPECT_EQ(c.target[0].name, "nAs");
    EXPECT_EQ(c.target[0].dest, "\x1b[0m");
}

TEST(ConfigParse, MappingErrorsNameTheFaultAndItsPosition) {
    const std::string target = "[[target]]\nname = \"nas\"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n";
    const std::string schedule = "[[schedule]]\nname = \"s\"\ntarget = \"t\"\nfrequency = \"daily\"\n";
    struct Case {
        std::string toml;
        std::string message;
    };
    const Case cases[] = {
        {"[[target]]\nhost = \"h\"\ndest = \"d\"\nsources = []\n", "missing field `name` at line 1, column 1"},
        {"notify = true\n\n[[target]]\nname = \"cloud\"\nbackend = \"rclone\"\ndest = \"d\"\nsources = []\n",
         "missing field `host` at line 3, column 1"},
        {"[[target]]\nname = \"n\"\nhost = \"h\"\nsources = []\n", "missing field `dest` at line 1, column 1"},
        {"[[target]]\nname = \"n\"\nhost = \"h\"\ndest = \"d\"\nsourcse = [\"/x\"]\n",
         "missing field `sources` at line 1, column 1"},
        {"target = [{ name = \"n\", host = \"h\", dest = \"d\" }]\n", "missing field `sources` at line 1, column 11"},
        {target + "backend = \"SSH\"\n",
         "unknown variant `SSH`, expected one of `ssh`, `rclone`, `ftp` at line 6, column 11"},
        {target + "backend = \"sftp\"\n",
         "unknown variant `sftp`, expected one of `ssh`, `rclone`, `ftp` at line 6, column 11"},
        {target + "backend = 1\n",
         "invalid type: integer `1`, expected one of `ssh`, `rclone`, `ftp` at line 6, column 11"},
        {target + "port = \"22\"\n", "invalid type: string \"22\", expected u16 at line 6, column 8"},
        {target + "port = 70000\n", "invalid value: integer `70000`, expected u16 at line 6, column 8"},
        {target + "port = -1\n", "invalid value: integer `-1`, expected u16 at line 6, column 8"},
        {target + "port = 22.5\n", "invalid type: floating point `22.5`, expected u16 at line 6, column 8"},
        {target + "strict_host_key = \"yes\"\n",
         "invalid type: string \"yes\", expected a boolean at line 6, column 19"},
        {target + "user = 5\n", "invalid type: integer `5`, expected a string at line 6, column 8"},
        {target + "key = false\n", "invalid type: boolean `false`, expected a string at line 6, column 7"},
        {target + "exclude = \"*.tmp\"\n", "invalid type: string \"*.tmp\", expected a sequence at line 6, column 11"},
        {target + "exclude = [\"a\", 1]\n", "invalid type: integer `1`, expected a string at line 6, column 17"},
        {target + "retention = 7\n", "invalid type: integer `7`, expected struct Retention at line 6, column 13"},
        {target + "vpn = 1979-05-27\n", "invalid type: date `1979-05-27`, expected a string at line 6, column 7"},
        {target + "healthcheck = [1]\n", "invalid type: sequence, expected a string at line 6, column 15"},
        {target + "[target.retention]\nkeep_daily = -1\n",
         "invalid value: integer `-1`, expected u32 at line 7, column 14"},
        {target + "[target.retention]\nkeep_last = 4294967296\n",
         "invalid value: integer `4294967296`, expected u32 at line 7, column 13"},
        {"[[target]]\nname = \"n\"\nhost = \"h\"\ndest = \"d\"\nsources = \"/x\"\n",
         "invalid type: string \"/x\", expected a sequence at line 5, column 11"},
        {"notify = \"no\"\n", "invalid type: string \"no\", expected a boolean at line 1, column 10"},
        {"[target]\nname = \"n\"\n", "invalid type: map, expected a sequence at line 1, column 1"},
        {"target = [1]\n", "invalid type: integer `1`, expected struct Target at line 1, column 11"},
        {"schedule = \"x\"\n", "invalid type: string \"x\", expected a sequence at line 1, column 12"},
        {schedule + "minute = 256\n", "invalid value: integer `256`, expected u8 at line 5, column 10"},
        {schedule + "minute = 300\n", "invalid value: integer `300`, expected u8 at line 5, column 10"},
        {schedule + "hour = -1\n", "invalid value: integer `-1`, expected u8 at line 5, column 8"},
        {schedule + "enabled = 1\n", "invalid type: integer `1`, expected a boolean at line 5, column 11"},
        {"[[schedule]]\nname = \"s\"\ntarget = \"t\"\nfrequency = \"Daily\"\n",
         "unknown variant `Daily`, expected one of `hourly`, `daily`, `weekly` at line 4, column 13"},
        {"[[schedule]]\nname = \"s\"\nfrequency = \"daily\"\n", "missing field `target` at line 1, column 1"},
        {"[[schedule]]\nname = \"s\"\ntarget = \"t\"\n", "missing field `frequency` at line 1, column 1"},
        // Quote marks, backslashes and control characters are escaped in the message.
        {target + "port = \"a\\\"b\\\\c\\td\"\n",
         "invalid type: string \"a\\\"b\\\\c\\td\", expected u16 at line 6, column 8"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.toml), c.message) << c.toml;
}

TEST(ConfigParse, LongValuesAreCutShortInMessages) {
    const std::string err = parse_error("notify = \"" + std::string(100000, 'x') + "\"\n");
    EXPECT_EQ(err, "invalid type: string \"" + std::string(80, 'x') + "…\", expected a boolean at line 1, column 10");
}

TEST(ConfigParse, MalformedTomlIsAReaderErrorWithPosition) {
    struct Case {
        std::string toml;
        std::string where;
    };
    const Case cases[] = {
        {"notify = true\nnotify = false\n", "at line 2, column "},           // key written twice
        {"[[target]]\nname = \"a\"\nname = \"b\"\n", "at line 3, column "},  // twice in one table
        {"[a]\nx = 1\n[a]\n", "at line 3, column "},                         // table defined twice
        {"notify = tru\n", "at line 1, column "},
        {"name = \"unterminated\n", "at line 1, column "},
        {"port = 99999999999999999999\n", "at line 1, column "},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        const std::string err = parse_error(c.toml);
        EXPECT_NE(err, "(parsed)") << c.toml;
        EXPECT_NE(err.find(c.where), std::string::npos) << c.toml << " -> " << err;
    }
}
