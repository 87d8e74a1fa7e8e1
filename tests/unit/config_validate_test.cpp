// The validation rules, each with the cases on both sides of its edge, and the
// order in which they are checked.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/config.hpp"
#include "platform/files.hpp"

using namespace quorvel;
using config::Backend;
using config::Config;
using config::Target;

namespace {

// This target passes every rule. Each case changes one or two fields of a fresh copy, so the
// message can only come from that change.
Target valid_target(const std::string& name = "nas") {
    Target t;
    t.name = name;
    t.host = "nas.local";
    t.user = "backup";
    t.dest = "/backups";
    t.sources = {"/data/docs"};
    return t;
}

// "" when the configuration passes, else the message (which has no cause).
std::string verdict(const Config& c) {
    auto v = config::validate_config(c);
    if (v) return "";
    // Validation errors carry no causes, so the message alone is the whole text compared below.
    EXPECT_TRUE(v.error().causes().empty());
    return v.error().message();
}

// Wraps one target in an otherwise empty configuration, so only that target's rules can fail.
std::string verdict(const Target& t) {
    Config c;
    c.target.push_back(t);
    return verdict(c);
}

// what labels a failing case; change edits the valid baseline target in place.
struct Case {
    const char* what;
    std::function<void(Target&)> change;
    std::string message;  // "" = passes
};

// The tail of the name message. Callers prepend "target name '" and the name exactly as written,
// untrimmed, as the ' .. ' case shows.
const std::string k_name_rule =
    "' is not allowed: it is used as a folder on the destination, so it must not contain '/', '\\' or control "
    "characters, and cannot be '.', '..' or 'latest'";
// Appended after the field's label, as in "host", "user" or "key path".
const std::string k_arg_rule = " must not start with '-' or contain whitespace/control characters";

}  // namespace

TEST(ConfigValidate, TargetRules) {
    const Case cases[] = {
        {"valid", [](Target&) {}, ""},
        // 1, 2: name
        {"blank name", [](Target& t) { t.name = "   "; }, "a target is missing 'name'"},
        {"empty name", [](Target& t) { t.name = ""; }, "a target is missing 'name'"},
        {"name trimmed for the checks",
         [](Target& t) {
             // " nas " is valid once trimmed, so the next rule fails, and its message calls the
             // target 'nas'.
             t.name = " nas ";
             t.host = "-x";
         },
         "target 'nas': host" + k_arg_rule},
        {"inner space", [](Target& t) { t.name = "my nas"; }, ""},
        {"latest", [](Target& t) { t.name = "latest"; }, "target name 'latest" + k_name_rule},
        {"Latest", [](Target& t) { t.name = "Latest"; }, ""},
        {"dot", [](Target& t) { t.name = "."; }, "target name '." + k_name_rule},
        {"dot dot, raw in message", [](Target& t) { t.name = " .. "; }, "target name ' .. " + k_name_rule},
        {"slash", [](Target& t) { t.name = "a/b"; }, "target name 'a/b" + k_name_rule},
        {"backslash", [](Target& t) { t.name = "a\\b"; }, "target name 'a\\b" + k_name_rule},
        {"tab inside", [](Target& t) { t.name = "a\tb"; }, "target name 'a\tb" + k_name_rule},
        {"C1 control", [](Target& t) { t.name = "a\u0085b"; }, "target name 'a\u0085b" + k_name_rule},
        // 3: host, then user, as written
        {"host option", [](Target& t) { t.host = "-oProxyCommand=x"; }, "target 'nas': host" + k_arg_rule},
        {"host trailing space", [](Target& t) { t.host = "nas.local "; }, "target 'nas': host" + k_arg_rule},
        {"host no-break space", [](Target& t) { t.host = "nas\u00A0local"; }, "target 'nas': host" + k_arg_rule},
        {"host empty", [](Target& t) { t.host = ""; }, ""},
        {"host inner dash", [](Target& t) { t.host = "my-nas"; }, ""},
        {"user empty", [](Target& t) { t.user = ""; }, ""},
        {"user inner space", [](Target& t) { t.user = "a b"; }, "target 'nas': user" + k_arg_rule},
        {"host before user",
         [](Target& t) {
             // With both fields bad, only the host is reported, since host is checked before user.
             t.host = "-h";
             t.user = "-u";
         },
         "target 'nas': host" + k_arg_rule},
        // 4: key
        {"key empty", [](Target& t) { t.key = ""; }, ""},
        {"key inner space", [](Target& t) { t.key = "~/my key"; }, "target 'nas': key path" + k_arg_rule},
        {"key option", [](Target& t) { t.key = "-i"; }, "target 'nas': key path" + k_arg_rule},
        // 5: health check
        {"healthcheck blank", [](Target& t) { t.healthcheck = "   "; }, ""},
        {"healthcheck trimmed", [](Target& t) { t.healthcheck = "  https://hc.local/x \t"; }, ""},
        {"healthcheck http", [](Target& t) { t.healthcheck = "http://hc.local/x"; }, ""},
        {"healthcheck capital scheme", [](Target& t) { t.healthcheck = "HTTPS://hc.local"; },
         "target 'nas': healthcheck must be an http:// or https:// URL"},
        {"healthcheck ftp", [](Target& t) { t.healthcheck = "ftp://hc.local"; },
         "target 'nas': healthcheck must be an http:// or https:// URL"},
        {"healthcheck inner space", [](Target& t) { t.healthcheck = "https://hc.local/a b"; },
         "target 'nas': healthcheck URL must not contain whitespace or control characters"},
        {"healthcheck control", [](Target& t) { t.healthcheck = "https://hc.local/\x7f"; },
         "target 'nas': healthcheck URL must not contain whitespace or control characters"},
        // 6: bandwidth limit
        {"bwlimit 500k", [](Target& t) { t.bwlimit = "500k"; }, ""},
        {"bwlimit 10", [](Target& t) { t.bwlimit = "10"; }, ""},
        {"bwlimit 1.5M", [](Target& t) { t.bwlimit = "1.5M"; }, ""},
        {"bwlimit 2M5", [](Target& t) { t.bwlimit = "2M5"; }, ""},
        {"bwlimit trimmed", [](Target& t) { t.bwlimit = " 2M "; }, ""},
        {"bwlimit blank", [](Target& t) { t.bwlimit = "  "; }, ""},
        {"bwlimit .5M", [](Target& t) { t.bwlimit = ".5M"; },
         "target 'nas': bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)"},
        {"bwlimit 2Mi", [](Target& t) { t.bwlimit = "2Mi"; },
         "target 'nas': bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)"},
        {"bwlimit 2MB", [](Target& t) { t.bwlimit = "2MB"; },
         "target 'nas': bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)"},
        {"bwlimit -1", [](Target& t) { t.bwlimit = "-1"; },
         "target 'nas': bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)"},
        // retention span
        {"keep_within 36h", [](Target& t) { t.retention = config::Retention{.keep_within = "36h"}; }, ""},
        {"keep_within trimmed", [](Target& t) { t.retention = config::Retention{.keep_within = " 2w "}; }, ""},
        {"keep_within empty", [](Target& t) { t.retention = config::Retention{.keep_within = ""}; },
         "target 'nas': keep_within must be a duration like 2d or 36h (a whole number followed by m, h, d or w)"},
        {"keep_within without unit", [](Target& t) { t.retention = config::Retention{.keep_within = "2"}; },
         "target 'nas': keep_within must be a duration like 2d or 36h (a whole number followed by m, h, d or w)"},
        {"keep_within 0d", [](Target& t) { t.retention = config::Retention{.keep_within = "0d"}; },
         "target 'nas': keep_within must be a duration like 2d or 36h (a whole number followed by m, h, d or w)"},
        {"keep_within in years", [](Target& t) { t.retention = config::Retention{.keep_within = "1y"}; },
         "target 'nas': keep_within must be a duration like 2d or 36h (a whole number followed by m, h, d or w)"},
        {"bwlimit inner space", [](Target& t) { t.bwlimit = "2 M"; },
         "target 'nas': bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)"},
        {"reuse_connection with ssh", [](Target& t) { t.reuse_connection = true; }, ""},
        {"keep_acls_xattrs off with ssh", [](Target& t) { t.keep_acls_xattrs = false; }, ""},
        {"keep_acls_xattrs off with rclone",
         [](Target& t) {
             // Turning keep_acls_xattrs off is what breaks the rule on rclone. The default passes
             // there, as the rclone crypt case shows.
             t.backend = Backend::Rclone;
             t.keep_acls_xattrs = false;
         },
         "target 'nas': keep_acls_xattrs chooses what rsync keeps — it applies to ssh targets only"},
        {"reuse_connection with ftp",
         [](Target& t) {
             // Enabling reuse_connection on ftp is refused. Leaving it off on any backend raises
             // nothing.
             t.backend = Backend::Ftp;
             t.reuse_connection = true;
         },
         "target 'nas': reuse_connection shares an ssh connection — it applies to ssh targets only"},
        // FTP over TLS
        {"ftp_tls with ftp",
         [](Target& t) {
             // An FTP target with TLS on and a CA file passes; "~/nas.pem" is not expanded or
             // opened by validation.
             t.backend = Backend::Ftp;
             t.ftp_tls = config::FtpTls::Explicit;
             t.ftp_tls_ca = "~/nas.pem";
         },
         ""},
        {"ftp_tls off with ssh", [](Target& t) { t.ftp_tls = config::FtpTls::Off; }, ""},
        {"ftp_tls with ssh", [](Target& t) { t.ftp_tls = config::FtpTls::Implicit; },
         "target 'nas': ftp_tls encrypts an FTP connection — it applies to ftp targets only"},
        {"ftp_tls with rclone",
         [](Target& t) {
             t.backend = Backend::Rclone;
             t.ftp_tls = config::FtpTls::Explicit;
         },
         "target 'nas': ftp_tls encrypts an FTP connection — it applies to ftp targets only"},
        {"ftp_tls_ca with rclone",
         [](Target& t) {
             // A CA file on a non-FTP backend gets the backend message before any check of
             // ftp_tls.
             t.backend = Backend::Rclone;
             t.ftp_tls_ca = "ca.pem";
         },
         "target 'nas': ftp_tls_ca names the certificate of an FTP server — it applies to ftp targets only"},
        {"ftp_tls_ca without ftp_tls",
         [](Target& t) {
             // On ftp, a CA file with TLS off is refused, with a hint naming both accepted modes.
             t.backend = Backend::Ftp;
             t.ftp_tls_ca = "ca.pem";
         },
         "target 'nas': ftp_tls_ca is set but ftp_tls is off — set ftp_tls = \"explicit\" or \"implicit\""},
        {"ftp_tls_ca blank",
         [](Target& t) {
             // With TLS on, a CA value that is blank after trimming counts as no file at all.
             t.backend = Backend::Ftp;
             t.ftp_tls = config::FtpTls::Implicit;
             t.ftp_tls_ca = " ";
         },
         "target 'nas': ftp_tls_ca must name a file"},
        // 7: encryption
        {"crypt with ssh", [](Target& t) { t.crypt_password = "pw"; },
         "target 'nas': destination encryption needs the rclone or ftp backend — the ssh/rsync backend can't "
         "encrypt at rest"},
        {"crypt of one space with ssh", [](Target& t) { t.crypt_password = " "; },
         "target 'nas': destination encryption needs the rclone or ftp backend — the ssh/rsync backend can't "
         "encrypt at rest"},
        {"crypt with rclone",
         [](Target& t) {
             // A salt is optional: rclone passes with one, and ftp passes without one.
             t.backend = Backend::Rclone;
             t.crypt_password = "pw";
             t.crypt_salt = "s";
         },
         ""},
        {"crypt with ftp",
         [](Target& t) {
             t.backend = Backend::Ftp;
             t.crypt_password = "pw";
         },
         ""},
        {"salt alone (ssh)", [](Target& t) { t.crypt_salt = "s"; },
         "target 'nas': crypt_salt is set but crypt_password is empty"},
        {"salt alone (rclone)",
         [](Target& t) {
             // A salt without a password fails on every backend. On ssh, this message comes
             // instead of the backend message, because an empty crypt_password is not encryption.
             t.backend = Backend::Rclone;
             t.crypt_salt = "s";
         },
         "target 'nas': crypt_salt is set but crypt_password is empty"},
        // 8: sources
        {"no sources", [](Target& t) { t.sources.clear(); }, "target 'nas' is missing 'sources'"},
        {"same base name",
         [](Target& t) {
             // Names are compared after the trailing slash is dropped, so both sources are called
             // 'docs'.
             t.sources = {"/data/docs", "/backup/docs/"};
         },
         "target 'nas': two sources share the base name 'docs' — they would overwrite each other in the "
         "snapshot. Rename one, or split them into separate targets."},
        {"home not expanded",
         [](Target& t) {
             // "~" is not expanded here; "~/docs" simply ends in docs, like "/srv/docs".
             t.sources = {"~/docs", "/srv/docs"};
         },
         "target 'nas': two sources share the base name 'docs' — they would overwrite each other in the "
         "snapshot. Rename one, or split them into separate targets."},
        {"trailing dot",
         [](Target& t) {
             // A trailing "/." is skipped, so the last real name is docs.
             t.sources = {"/data/docs/.", "/srv/docs"};
         },
         "target 'nas': two sources share the base name 'docs' — they would overwrite each other in the "
         "snapshot. Rename one, or split them into separate targets."},
        {"case differs",
         [](Target& t) {
             // The comparison is case-sensitive, so Docs and docs are different names.
             t.sources = {"/data/Docs", "/data/docs"};
         },
         ""},
        {"root has no name",
         [](Target& t) {
             // "/" and "//" have no last name, and empty names never clash, even when two sources
             // have one.
             t.sources = {"/", "/data", "//"};
         },
         ""},
        {"dots have no name",
         [](Target& t) {
             // Dots and ".." endings give empty names too, so these five sources never clash.
             t.sources = {".", "./", "..", "a/..", "/x/.."};
         },
         ""},
        {"relative",
         [](Target& t) {
             t.sources = {"docs", "/a/docs"};
         },
         "target 'nas': two sources share the base name 'docs' — they would overwrite each other in the "
         "snapshot. Rename one, or split them into separate targets."},
        {"invalid UTF-8 replaced",
         [](Target& t) {
             t.sources = {"/a/x\xff", "/b/x\xfe"};
         },
         "target 'nas': two sources share the base name 'x\uFFFD' — they would overwrite each other in the "
         "snapshot. Rename one, or split them into separate targets."},
        // Order: an earlier rule wins over a later one.
        {"name before sources",
         [](Target& t) {
             // The name rule is checked first, so the missing sources are never reported.
             t.name = "latest";
             t.sources.clear();
         },
         "target name 'latest" + k_name_rule},
        {"bwlimit before crypt",
         [](Target& t) {
             t.bwlimit = "x";
             t.crypt_password = "p";
         },
         "target 'nas': bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)"},
        {"crypt before sources",
         [](Target& t) {
             // The encryption rules come before the sources check, so the salt message wins.
             t.crypt_salt = "s";
             t.sources.clear();
         },
         "target 'nas': crypt_salt is set but crypt_password is empty"},
    };
    // Every case starts from a fresh valid target and changes only what its lambda sets.
    for (const auto& c : cases) {
        Target t = valid_target();
        c.change(t);
        EXPECT_EQ(verdict(t), c.message) << c.what;
    }
}

TEST(ConfigValidate, DuplicateNames) {
    Config c;
    // The duplicate is reported once, by name, however many targets share it.
    c.target = {valid_target("a"), valid_target("nas"), valid_target("nas")};
    EXPECT_EQ(verdict(c), "multiple targets share the name 'nas'");

    // A trailing space makes a different name.
    c.target = {valid_target("nas"), valid_target("nas ")};
    // Names are compared as written for duplicates, so "nas " differs from "nas" even though the
    // rules trim it.
    EXPECT_EQ(verdict(c), "");

    // The first of the group is checked by its own rules first.
    c.target = {valid_target("nas"), valid_target("nas")};
    // Targets are checked one by one in order. The first 'nas' fails its own rules before the
    // second one is reached.
    c.target[0].host = "-x";
    EXPECT_EQ(verdict(c), "target 'nas': host" + k_arg_rule);

    // An invalid target before the group is reported first.
    c.target = {valid_target("x"), valid_target("nas"), valid_target("nas")};
    // Target 'x' fails before the duplicate pair is met.
    c.target[0].sources.clear();
    EXPECT_EQ(verdict(c), "target 'x' is missing 'sources'");

    // A later target with a broken rule after the duplicates is never reached.
    c.target = {valid_target("nas"), valid_target("nas"), valid_target("z")};
    // Checking stops at the duplicate found when the second 'nas' is reached, so target z's bad
    // bwlimit is never seen.
    c.target[2].bwlimit = "bad";
    EXPECT_EQ(verdict(c), "multiple targets share the name 'nas'");
}

TEST(ConfigValidate, Schedules) {
    // The fields are std::uint8_t, so the lambda takes ints and casts them. Every value used here,
    // up to 255, fits without wrapping.
    auto with_schedule = [](int minute, int hour, int weekday) {
        Config c;
        c.target.push_back(valid_target());
        config::Schedule s;
        s.name = "nightly run";
        s.target = "not-a-target";  // nothing ties schedules to targets
        s.minute = static_cast<std::uint8_t>(minute);
        s.hour = static_cast<std::uint8_t>(hour);
        s.weekday = static_cast<std::uint8_t>(weekday);
        c.schedule.push_back(s);
        return c;
    };
    // One message covers all three fields, so the cases below check each field's edge separately.
    const std::string bad = "schedule 'nightly run' has an out-of-range time (minute 0–59, hour 0–23, weekday 0–6)";
    // The highest legal value of each field passes: 59, 23 and 6.
    EXPECT_EQ(verdict(with_schedule(59, 23, 6)), "");
    // Each of these lines goes exactly one past a single field's limit while the other two stay at
    // 0.
    EXPECT_EQ(verdict(with_schedule(60, 0, 0)), bad);
    EXPECT_EQ(verdict(with_schedule(0, 24, 0)), bad);
    EXPECT_EQ(verdict(with_schedule(0, 0, 7)), bad);
    EXPECT_EQ(verdict(with_schedule(255, 255, 255)), bad);

    // An invalid target is reported before an invalid schedule.
    Config both = with_schedule(0, 0, 7);
    // The target's rules run before any schedule, so the bad host is reported instead of the
    // weekday.
    both.target[0].host = "a b";
    EXPECT_EQ(verdict(both), "target 'nas': host" + k_arg_rule);
}

TEST(ConfigValidate, EmptyConfigurationPasses) {
    // With no targets and no schedules, there is nothing to break a rule.
    EXPECT_EQ(verdict(Config{}), "");
}

TEST(ConfigValidate, LastComponentOfSourcePaths) {
    // Trailing slashes and "." parts are skipped. A path that ends in "..", or that has only
    // slashes or dots, gives "". "..." and ".hidden" are ordinary names.
    const std::pair<const char*, const char*> cases[] = {
        {"/data/docs", "docs"},
        {"/data/docs/", "docs"},
        {"docs", "docs"},
        {"~/docs", "docs"},
        {"/data/docs/.", "docs"},
        {"a/./", "a"},
        {"/", ""},
        {"//", ""},
        {"", ""},
        {".", ""},
        {"./", ""},
        {"./.", ""},
        {"/.", ""},
        {"..", ""},
        {"a/..", ""},
        {"a/../", ""},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"a\\b", "a\\b"},  // a backslash is an ordinary character on this system
    };
    // The path is printed on failure, since "" cases are otherwise hard to tell apart.
    for (const auto& [path, name] : cases) EXPECT_EQ(platform::last_component(path), name) << path;
}
