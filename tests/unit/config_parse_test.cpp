// Mapping TOML text onto the configuration records: values, defaults, and the
// reader's errors with their positions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "platform/private_folder.hpp"

using namespace quorvel;
using config::Backend;
using config::Frequency;

namespace {

// Records a failure without stopping the test and returns an empty Config, so the caller's later
// field checks fail on their own instead of reading an error result.
config::Config parse_ok(const std::string& toml) {
    auto c = config::parse_config(toml);
    EXPECT_TRUE(c) << c.error().chain();
    return c ? *c : config::Config{};
}

// Returns the sentinel "(parsed)" when the text parses, so comparing it with an expected message
// fails with a readable value.
std::string parse_error(const std::string& toml) {
    auto c = config::parse_config(toml);
    if (c) return "(parsed)";
    // parse_config gives a fault as a bare message, with no "invalid TOML in <path>" layer as
    // load_config adds, so the chain is just that message.
    EXPECT_TRUE(c.error().causes().empty());
    return c.error().chain();
}

}  // namespace

TEST(ConfigParse, EveryFieldIsMapped) {
    // Every key gets a value other than its default, some at the limit of their type: keep_last
    // 4294967295 is the largest u32 and minute 255 the largest u8.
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
reuse_connection = true
keep_acls_xattrs = false
dest = "backups"
sources = ["/a", "~/b"]
exclude = ["*.tmp", ""]
vpn = "office"
healthcheck = "https://hc.local/x"
bwlimit = "2M"
crypt_password = "cp"
crypt_salt = "cs"
ftp_tls = "implicit"
ftp_tls_ca = "~/nas.pem"

[target.retention]
keep_last = 4294967295
keep_daily = 2
keep_weekly = 3
keep_monthly = 4
keep_within = "36h"

[[schedule]]
name = "nightly"
target = "nas"
frequency = "weekly"
minute = 255
hour = 23
weekday = 6
enabled = false
)");
    // ASSERT stops the test before [0] is indexed on an empty list.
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
    EXPECT_TRUE(t.reuse_connection);  // mapped as written; validation refuses it for ftp later
    EXPECT_FALSE(t.keep_acls_xattrs);
    EXPECT_EQ(t.dest, "backups");
    EXPECT_EQ(t.sources, (std::vector<std::string>{"/a", "~/b"}));
    EXPECT_EQ(t.exclude, (std::vector<std::string>{"*.tmp", ""}));
    EXPECT_EQ(t.vpn, "office");
    EXPECT_EQ(t.healthcheck, "https://hc.local/x");
    EXPECT_EQ(t.bwlimit, "2M");
    EXPECT_EQ(t.crypt_password, "cp");
    EXPECT_EQ(t.crypt_salt, "cs");
    EXPECT_EQ(t.ftp_tls, config::FtpTls::Implicit);
    EXPECT_EQ(t.ftp_tls_ca, std::optional<std::string>("~/nas.pem"));
    ASSERT_TRUE(t.retention);
    EXPECT_EQ(t.retention->keep_last, 4294967295u);
    EXPECT_EQ(t.retention->keep_daily, 2u);
    EXPECT_EQ(t.retention->keep_weekly, 3u);
    EXPECT_EQ(t.retention->keep_monthly, 4u);
    // keep_within stays text, "36h" as written, not a parsed duration.
    EXPECT_EQ(t.retention->keep_within, std::optional<std::string>("36h"));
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
    // Three targets show different defaults. The first sets only the required keys, with an empty
    // host and empty sources. The second is ftp, with an empty key, port 0 and an empty retention
    // table. The third writes reuse_connection = false.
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
[[target]]
name = "three"
host = "h"
dest = "d"
sources = ["/x"]
reuse_connection = false
[[schedule]]
name = "s"
target = "t"
frequency = "hourly"
)");
    // With notify absent the optional is empty, yet notify_enabled() reports true: an empty value
    // means on.
    EXPECT_FALSE(c.notify);
    EXPECT_TRUE(c.notify_enabled());
    ASSERT_EQ(c.target.size(), 3u);
    const auto& a = c.target[0];
    EXPECT_EQ(a.backend, Backend::Ssh);
    EXPECT_EQ(a.host, "");
    EXPECT_EQ(a.user, "");
    // The first target is ssh by default, and an absent port becomes 22.
    EXPECT_EQ(a.port, 22);
    EXPECT_FALSE(a.key);
    EXPECT_EQ(a.password, "");
    EXPECT_FALSE(a.strict_host_key);
    EXPECT_TRUE(a.keep_acls_xattrs);
    EXPECT_TRUE(a.sources.empty());
    EXPECT_TRUE(a.exclude.empty());
    EXPECT_EQ(a.vpn, "");
    EXPECT_EQ(a.healthcheck, "");
    EXPECT_EQ(a.bwlimit, "");
    EXPECT_EQ(a.crypt_password, "");
    EXPECT_EQ(a.crypt_salt, "");
    EXPECT_EQ(a.ftp_tls, config::FtpTls::Off);
    EXPECT_FALSE(a.ftp_tls_ca);
    EXPECT_FALSE(a.retention);
    // Connection sharing is on for ssh targets wherever the client can share,
    // and never for the other backends (where the key is refused).
    EXPECT_EQ(a.reuse_connection, platform::can_share_ssh_connections());

    const auto& b = c.target[1];
    // For ftp the default is false whatever the platform supports.
    EXPECT_FALSE(b.reuse_connection);
    EXPECT_FALSE(c.target[2].reuse_connection);        // written false: each step logs in on its own
    EXPECT_EQ(b.key, std::optional<std::string>(""));  // present but empty differs from absent
    // Zero lies within u16, so the parser accepts it.
    EXPECT_EQ(b.port, 0);
    ASSERT_TRUE(b.retention);  // an empty table gives four zero counts
    // The table is present but every count is zero, so both active() and has_retention_policy()
    // report false.
    EXPECT_FALSE(b.retention->active());
    EXPECT_FALSE(b.has_retention_policy());

    const auto& s = c.schedule[0];
    EXPECT_EQ(s.frequency, Frequency::Hourly);
    // Absent minute, hour and weekday default to 0, and enabled defaults to true.
    EXPECT_EQ(s.minute, 0);
    EXPECT_EQ(s.hour, 0);
    EXPECT_EQ(s.weekday, 0);
    EXPECT_TRUE(s.enabled);
}

TEST(ConfigParse, EmptyAndTargetlessDocuments) {
    // An empty text is a valid document: notify stays empty and both lists stay empty.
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
    // Unlisted keys of any type are skipped by parse_config: at the top level, in targets (a
    // dotted key there even makes a subtable), in retention and in schedules.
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
    // retention is dereferenced unchecked because keep_last is set; the unlisted comment beside it
    // does not disturb that read.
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
    // The expected value shows the escape was decoded by the reader, not kept as four characters.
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
    // A missing field is reported at its table's header, column 1, or for an inline table at its
    // opening brace (column 11 after "target = ["). A number of the right kind but out of range is
    // an invalid value; a value of the wrong kind is an invalid type. Only some rows end with a
    // hint after a dash, and each expected text says exactly where one appears.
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
        {target + "ftp_tls = \"TLS\"\n",
         "unknown variant `TLS`, expected one of `off`, `explicit`, `implicit` at line 6, column 11"},
        {target + "ftp_tls = true\n",
         "invalid type: boolean `true`, expected one of `off`, `explicit`, `implicit` at line 6, column 11"},
        {target + "ftp_tls_ca = 1\n",
         "invalid type: integer `1`, expected a string at line 6, column 14 — `ftp_tls_ca` takes text, written in "
         "quotes"},
        {target + "port = \"22\"\n",
         "invalid type: string \"22\", expected u16 at line 6, column 8 — `port` takes a whole number, written without "
         "quotes"},
        {target + "port = 70000\n", "invalid value: integer `70000`, expected u16 at line 6, column 8"},
        {target + "port = -1\n", "invalid value: integer `-1`, expected u16 at line 6, column 8"},
        {target + "port = 22.5\n", "invalid type: floating point `22.5`, expected u16 at line 6, column 8"},
        {target + "strict_host_key = \"yes\"\n",
         "invalid type: string \"yes\", expected a boolean at line 6, column 19 — `strict_host_key` takes true or "
         "false, written without quotes"},
        {target + "user = 5\n",
         "invalid type: integer `5`, expected a string at line 6, column 8 — `user` takes text, written in quotes"},
        {target + "key = false\n",
         "invalid type: boolean `false`, expected a string at line 6, column 7 — `key` takes text, written in quotes"},
        {target + "exclude = \"*.tmp\"\n",
         "invalid type: string \"*.tmp\", expected a sequence at line 6, column 11 — `exclude` takes a list: exclude = "
         "[\"*.tmp\"]"},
        {target + "exclude = [\"a\", 1]\n", "invalid type: integer `1`, expected a string at line 6, column 17"},
        {target + "retention = 7\n", "invalid type: integer `7`, expected struct Retention at line 6, column 13"},
        {target + "vpn = 1979-05-27\n", "invalid type: date `1979-05-27`, expected a string at line 6, column 7"},
        {target + "healthcheck = [1]\n", "invalid type: sequence, expected a string at line 6, column 15"},
        {target + "[target.retention]\nkeep_daily = -1\n",
         "invalid value: integer `-1`, expected u32 at line 7, column 14"},
        {target + "[target.retention]\nkeep_within = 2\n",
         "invalid type: integer `2`, expected a string at line 7, column 15 — `keep_within` takes text, written in "
         "quotes"},
        {target + "[target.retention]\nkeep_last = 4294967296\n",
         "invalid value: integer `4294967296`, expected u32 at line 7, column 13"},
        {"[[target]]\nname = \"n\"\nhost = \"h\"\ndest = \"d\"\nsources = \"/x\"\n",
         "invalid type: string \"/x\", expected a sequence at line 5, column 11 — `sources` takes a list: sources = "
         "[\"/x\"]"},
        {"notify = \"no\"\n",
         "invalid type: string \"no\", expected a boolean at line 1, column 10 — `notify` takes true or false, written "
         "without quotes"},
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
         "invalid type: string \"a\\\"b\\\\c\\td\", expected u16 at line 6, column 8 — `port` takes a whole number, "
         "written without quotes"},
    };
    // parse_error also checks that each error has no causes; the row's TOML is printed when its
    // message differs.
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.toml), c.message) << c.toml;
}

TEST(ConfigParse, LongValuesAreCutShortInMessages) {
    // A 100,000-character value is cut to its first 80 characters followed by an ellipsis, so one
    // huge value cannot flood the message.
    const std::string err = parse_error("notify = \"" + std::string(100000, 'x') + "\"\n");
    EXPECT_EQ(
        err, "invalid type: string \"" + std::string(80, 'x') +
                 "…\", expected a boolean at line 1, column 10 — `notify` takes true or false, written without quotes");
}

TEST(ConfigParse, MalformedTomlIsAReaderErrorWithPosition) {
    struct Case {
        std::string toml;
        std::string where;
    };
    // These are reader faults, not mapping faults: duplicate keys and tables, a misspelt boolean,
    // an unclosed string, and an integer beyond 64 bits. Only the line is fixed in the
    // expectation.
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
        // Checked first, so a document that parses is reported as such and not only as a missing
        // substring.
        EXPECT_NE(err, "(parsed)") << c.toml;
        EXPECT_NE(err.find(c.where), std::string::npos) << c.toml << " -> " << err;
    }
}

namespace {

// The warnings loading would give for the text, as "q.toml" with line numbers.
std::vector<std::string> warnings_for(const std::string& toml) {
    // Parses and collects the keys that no record reads; each warning is then formed from one
    // entry and a file name.
    auto parsed = config::parse_config_noting_unknown_keys(toml);
    EXPECT_TRUE(parsed) << parsed.error().chain();
    std::vector<std::string> out;
    if (parsed) {
        // Warnings come out in the order of unknown_keys, and the cases compare them in that
        // order.
        for (const auto& unknown : parsed->unknown_keys) out.push_back(config::unknown_key_warning("q.toml", unknown));
    }
    return out;
}

}  // namespace

TEST(ConfigUnknownKeys, EachUnreadKeyIsNamedWithItsTableLineAndClosestKey) {
    // The name is written with spaces around it, yet the warnings below name the target 'nas'.
    const std::string target = "[[target]]\nname = \" nas \"\nhost = \"h\"\ndest = \"d\"\nsources = [\"/x\"]\n";
    const std::string schedule = "[[schedule]]\nname = \"nightly\"\ntarget = \"nas\"\nfrequency = \"daily\"\n";
    // Every warning starts this way; the cases append the key, its table, the file and line, and a
    // guess when there is one.
    const std::string w = "warning: ignoring unknown key ";
    struct Case {
        std::string toml;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        // The slips that silently weaken a backup: spelt like the flag, a
        // letter missing, a letter swapped, wrong case.
        {target + "crypt-password = \"pw\"\n",
         {w + "`crypt-password` in [[target]] 'nas' (q.toml, line 6) — did you mean `crypt_password`?"}},
        {target + "exlude = [\"*.tmp\"]\n",
         {w + "`exlude` in [[target]] 'nas' (q.toml, line 6) — did you mean `exclude`?"}},
        {target + "[target.retention]\nkeep_lst = 3\n",
         {w + "`keep_lst` in [target.retention] of 'nas' (q.toml, line 7) — did you mean `keep_last`?"}},
        {target + "Strict-Host-Key = true\n",
         {w + "`Strict-Host-Key` in [[target]] 'nas' (q.toml, line 6) — did you mean `strict_host_key`?"}},
        {schedule + "minuet = 5\n",
         {w + "`minuet` in [[schedule]] 'nightly' (q.toml, line 5) — did you mean `minute`?"}},
        {"notfy = false\n[[targets]]\nname = \"x\"\n",
         {w + "`notfy` at the top level (q.toml, line 1) — did you mean `notify`?",
          w + "`targets` at the top level (q.toml, line 2) — did you mean `target`?"}},
        // Keys of other programs: named without a guess; an unknown table is
        // one key, its contents are not looked into.
        {"comment = \"mine\"\n" + target + "x-gui = { colour = \"red\", id = 7 }\nnested.deeper = true\n",
         {w + "`comment` at the top level (q.toml, line 1)", w + "`x-gui` in [[target]] 'nas' (q.toml, line 7)",
          w + "`nested` in [[target]] 'nas' (q.toml, line 8)"}},
        // A known key in the wrong table is unknown there: `notify` written
        // after a [[target]] header belongs to that target.
        {target + "notify = false\n", {w + "`notify` in [[target]] 'nas' (q.toml, line 6)"}},
        // Inline tables, and texts that would drive a terminal.
        {"target = [{ name = \"a\\u001b[2J\", host = \"h\", dest = \"d\", sources = [\"/x\"], \"k\\u0007\" = 1 }]\n",
         {w + "`k\\u{7}` in [[target]] 'a\\u{1b}[2J' (q.toml, line 1)"}},
        // Every key read is known, also those left at their defaults.
        {target +
             "backend = \"ftp\"\nuser = \"u\"\nport = 21\nkey = \"k\"\npassword = \"p\"\nstrict_host_key = true\n"
             "exclude = []\nvpn = \"v\"\nhealthcheck = \"\"\nbwlimit = \"\"\ncrypt_password = \"c\"\n"
             "crypt_salt = \"s\"\n[target.retention]\nkeep_last = 1\nkeep_daily = 1\nkeep_weekly = 1\n"
             "keep_monthly = 1\n" +
             schedule + "minute = 1\nhour = 1\nweekday = 1\nenabled = true\n",
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(warnings_for(c.toml), c.warnings) << c.toml;
}

TEST(ConfigUnknownKeys, ClosestKeyOnlyForSlips) {
    // The rows mark the boundary. One or two edits on crypt_password still get a guess, while
    // three on a four-letter key do not. The empty key and the 10,000-letter key get none, and a
    // difference of case alone ("HOST") counts as a match.
    const std::vector<std::string> known = {"name", "host", "user", "port", "key", "dest", "sources", "crypt_password"};
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"nme", "name"},    // one removed
        {"hosts", "host"},  // one added
        {"dset", "dest"},   // two swapped
        {"HOST", "host"},   // case is no difference
        {"crypt-pasword", "crypt_password"},
        {"crypt_passwd", "crypt_password"},  // two edits on a long key
        {"srcs", std::nullopt},              // three edits on a short one
        {"ky", "key"},
        {"id", std::nullopt},
        {"comment", std::nullopt},
        {"", std::nullopt},
        {std::string(10000, 'x'), std::nullopt},
    };
    // The unknown key is streamed so a failing row names itself.
    for (const auto& [unknown, expected] : cases) EXPECT_EQ(config::closest_key(unknown, known), expected) << unknown;
}

TEST(ConfigUnknownKeys, LoadingWarnsThroughItsSinkAlsoWhenValidationFails) {
    // A fixed file name under gtest's temporary folder; it is removed at the end.
    const std::string path = ::testing::TempDir() + "quorvel-unknown-keys.toml";
    {
        std::ofstream f(path, std::ios::binary);
        f << "[[target]]\nname = \"cloud\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"d\"\nsources = [\"/x\"]\n"
             "crypt-password = \"pw\"\ncrypt_salt = \"s\"\n";
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::vector<std::string> warnings;
    // The sink receives each warning as a full line of text; here the lines are collected for
    // comparison.
    auto loaded = config::load_config(path, [&](const std::string& line) { warnings.push_back(line); });
    ASSERT_FALSE(loaded);
    // The misspelt key left crypt_password empty while crypt_salt is set, so validation fails, yet
    // the warning for that key still reached the sink.
    EXPECT_EQ(loaded.error().chain(), "target 'cloud': crypt_salt is set but crypt_password is empty");
    EXPECT_EQ(warnings, (std::vector<std::string>{"warning: ignoring unknown key `crypt-password` in [[target]] "
                                                  "'cloud' (" +
                                                  path + ", line 7) — did you mean `crypt_password`?"}));

    // A file the reader refuses gives its error and no warnings.
    { std::ofstream(path, std::ios::binary) << "notfy = true\nnotify = \n"; }
    warnings.clear();
    EXPECT_FALSE(config::load_config(path, [&](const std::string& line) { warnings.push_back(line); }));
    EXPECT_TRUE(warnings.empty());
    // Deletes the file so a later run starts without it.
    std::remove(path.c_str());
}
