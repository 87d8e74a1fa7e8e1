// Choosing targets from a configuration, and building the ad-hoc target from
// the flags of `run`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "main/select.hpp"
#include "platform/lowercase.hpp"

using namespace quorvel;
using config::Backend;

namespace {

// Sets (or unsets, with nothing) one variable for the scope of a test.
class EnvVar {
public:
    // Copies any current value into old_ before setenv or unsetenv runs, because the pointer from
    // getenv refers to the environment's own storage. That copy is what the destructor puts back.
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts the variable back as it was before the constructor ran. It is set again to the saved
    // text, or removed if it had not been set, so later tests see the caller's environment.
    ~EnvVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copying is deleted so that only one object restores the variable. Two copies would each
    // restore it when they are destroyed.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, not a copy of the name, so the name must outlive the object. Every
    // use in these files passes a string literal.
    const char* name_;
    // Empty when the variable was unset at construction; the destructor then removes it rather
    // than setting it to an empty value.
    std::optional<std::string> old_;
};

// Only the name differs between targets made here. Host, dest and sources are fixed placeholders,
// so the selection tests depend on the name alone.
config::Target target(const std::string& name) {
    config::Target t;
    t.name = name;
    t.host = "h";
    t.dest = "/d";
    t.sources = {"/x"};
    return t;
}

// A complete ad-hoc ssh run, which each case then changes.
cli::Run ssh_run() {
    // The backend is left unset, and the tests below show that this builds an ssh target. The host
    // "nas.local" gives the default target name "nas", which appears in the expected validation
    // messages.
    cli::Run r;
    r.adhoc.host = "nas.local";
    r.adhoc.user = "backup";
    r.adhoc.dest = "/backups";
    r.adhoc.sources = {"~/docs"};
    return r;
}

// On success it returns "(built)" instead of reaching for an error. A case that builds when it
// should not then fails as a readable string mismatch.
std::string adhoc_error(const cli::Run& r) {
    auto c = adhoc_config(r);
    if (c) return "(built)";
    return c.error().chain();
}

// Checks the shape of every ad-hoc configuration: exactly one target, an empty schedule and notify
// off. If building fails, the failure is recorded and a default target is returned, so the
// caller's field checks fail instead of reading a missing value.
config::Target adhoc_target(const cli::Run& r) {
    auto c = adhoc_config(r);
    EXPECT_TRUE(c) << c.error().chain();
    if (!c) return {};
    EXPECT_EQ(c->target.size(), 1u);
    EXPECT_TRUE(c->schedule.empty());
    EXPECT_FALSE(c->notify);
    return c->target.front();
}

}  // namespace

// select_targets returns references into c.target, so the address checks prove that no copies are
// made and that c must outlive the result.
TEST(SelectTargets, AllNamedOrNone) {
    config::Config c;
    c.target = {target("a"), target("b"), target("c")};

    // With no name, every target is selected in the order of the configuration.
    auto all = select_targets(c, std::nullopt);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ(&(*all)[0].get(), &c.target[0]);
    EXPECT_EQ(&(*all)[2].get(), &c.target[2]);

    auto one = select_targets(c, std::string("b"));
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(&(*one)[0].get(), &c.target[1]);

    // Names are compared byte for byte: no trimming, case-sensitive. The
    // error offers the closest name, if one is close, and lists them all.
    EXPECT_EQ(select_targets(c, std::string("B")).error().chain(),
              "no target named 'B' — did you mean 'b'? (targets: a, b, c)");
    // The leading space keeps ' b' from matching, yet 'b' is still close enough to be offered.
    EXPECT_EQ(select_targets(c, std::string(" b")).error().chain(),
              "no target named ' b' — did you mean 'b'? (targets: a, b, c)");
    c.target = {target("nas"), target("offsite")};
    // Swapped letters still count as close: 'nsa' leads to 'nas'.
    EXPECT_EQ(select_targets(c, std::string("nsa")).error().chain(),
              "no target named 'nsa' — did you mean 'nas'? (targets: nas, offsite)");
    // With no name close enough, the "did you mean" part is left out and only the list remains.
    EXPECT_EQ(select_targets(c, std::string("laptop")).error().chain(),
              "no target named 'laptop' (targets: nas, offsite)");
    // Restores the three targets that were replaced two checks above. find_target reports no match
    // as nullptr, not as an error.
    c.target = {target("a"), target("b"), target("c")};
    EXPECT_EQ(find_target(c, "c"), &c.target[2]);
    // A trailing space is part of the name, so "c " matches nothing.
    EXPECT_EQ(find_target(c, "c "), nullptr);

    // The same message appears whether or not a name is given, so the empty-configuration check
    // comes before any lookup by name.
    const std::string none =
        "the config has no targets — add a [[target]] block, or use the ad-hoc flags (quorvel run --help)";
    EXPECT_EQ(select_targets(config::Config{}, std::nullopt).error().chain(), none);
    EXPECT_EQ(select_targets(config::Config{}, std::string("nas")).error().chain(), none);
    // find_target on an empty configuration gives nullptr, not the error message that
    // select_targets produces.
    EXPECT_EQ(find_target(config::Config{}, "nas"), nullptr);
}

// With duplicate names the earlier entry wins: the returned pointer is to index 0.
TEST(SelectTargets, FirstOfEqualNamesIsFound) {
    config::Config c;
    c.target = {target("a"), target("a")};
    EXPECT_EQ(find_target(c, "a"), &c.target[0]);
}

// The test decides whether a run is ad-hoc only from the presence of --host, --dest or --source,
// whatever their content. Every other flag, including --target, leaves the run as a configuration
// run.
TEST(AdHoc, WhichFlagsMakeARunAdHoc) {
    struct Case {
        const char* what;
        std::function<void(cli::Run&)> set;
        bool adhoc;
    };
    // "empty host" and "blank source" show that a value given as empty or blank still makes the
    // run ad-hoc. Validation rejects such values later.
    const Case cases[] = {
        {"nothing", [](cli::Run&) {}, false},
        {"user and backend only",
         [](cli::Run& r) {
             r.adhoc.user = "u";
             r.adhoc.backend = "rclone";
         },
         false},
        {"every other flag",
         [](cli::Run& r) {
             r.adhoc.port = 2222;
             r.adhoc.key = "k";
             r.adhoc.password = "p";
             r.adhoc.name = "n";
             r.adhoc.excludes = {"x"};
             r.adhoc.bwlimit = "1M";
             r.adhoc.strict_host_key = true;
             r.adhoc.crypt_password = "c";
             r.adhoc.crypt_salt = "s";
             // --target alone does not make the run ad-hoc. It names a configuration target
             // instead.
             r.target = "nas";
         },
         false},
        {"empty host", [](cli::Run& r) { r.adhoc.host = ""; }, true},
        {"dest", [](cli::Run& r) { r.adhoc.dest = "/d"; }, true},
        {"blank source", [](cli::Run& r) { r.adhoc.sources = {"  "}; }, true},
    };
    // Each case starts from a default Run, so no case inherits flags from an earlier one.
    for (const auto& c : cases) {
        cli::Run r;
        c.set(r);
        EXPECT_EQ(is_adhoc_run(r), c.adhoc) << c.what;
    }
}

// Each case changes one thing in a run that builds. The cases that change two things show which
// check runs first: conflict, backend, dest, sources, host, user, then validation of the built
// target.
TEST(AdHoc, FlagErrorsInTheirOrder) {
    struct Case {
        const char* what;
        std::function<void(cli::Run&)> change;
        std::string message;
    };
    const Case cases[] = {
        {"target with source (no such target needed)",
         [](cli::Run& r) {
             // The run is reset so that only --target and --source are set. The conflict is
             // reported without looking for a target named 'nas' in any configuration.
             r = cli::Run{};
             r.target = "nas";
             r.adhoc.sources = {"x"};
         },
         "--target names a target from the config; it can't be combined with the ad-hoc --host/--dest/--source flags"},
        {"unknown backend", [](cli::Run& r) { r.adhoc.backend = "sftp"; },
         "unknown --backend 'sftp' — use ssh, rclone or ftp"},
        {"unknown backend shown trimmed and lower-cased", [](cli::Run& r) { r.adhoc.backend = " SFTP\t"; },
         "unknown --backend 'sftp' — use ssh, rclone or ftp"},
        {"backend beats missing dest",
         [](cli::Run& r) {
             // The backend is checked before the destination, so a missing --dest is not reported
             // here.
             r.adhoc.backend = "x";
             r.adhoc.dest.reset();
         },
         "unknown --backend 'x' — use ssh, rclone or ftp"},
        {"no dest", [](cli::Run& r) { r.adhoc.dest.reset(); }, "ad-hoc run needs --dest"},
        {"blank dest", [](cli::Run& r) { r.adhoc.dest = " "; }, "ad-hoc run needs --dest"},
        {"only blank sources, no dest",
         [](cli::Run& r) {
             // Blank sources alone still make the run ad-hoc. The missing --dest is reported
             // before the sources, which would also fail.
             r = cli::Run{};
             r.adhoc.sources = {"  ", ""};
         },
         "ad-hoc run needs --dest"},
        {"only blank sources",
         [](cli::Run& r) {
             // With --dest present, blank sources are dropped, which leaves none.
             r.adhoc.sources = {"  ", ""};
         },
         "ad-hoc run needs at least one --source"},
        {"no sources", [](cli::Run& r) { r.adhoc.sources.clear(); }, "ad-hoc run needs at least one --source"},
        {"ssh without host", [](cli::Run& r) { r.adhoc.host.reset(); }, "--host is required for the ssh/ftp backend"},
        {"ftp with blank host",
         [](cli::Run& r) {
             // The ftp backend also needs a host, and a host of spaces counts as missing.
             r.adhoc.backend = "ftp";
             r.adhoc.host = "  ";
         },
         "--host is required for the ssh/ftp backend"},
        {"ssh without user", [](cli::Run& r) { r.adhoc.user.reset(); }, "--user is required for the ssh backend"},
        {"ssh with blank user", [](cli::Run& r) { r.adhoc.user = " \t"; }, "--user is required for the ssh backend"},
        // The validation of the built configuration comes last.
        {"validation", [](cli::Run& r) { r.adhoc.bwlimit = "fast"; },
         "target 'nas': bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)"},
        {"validation of the name", [](cli::Run& r) { r.adhoc.name = "latest"; },
         "target name 'latest' is not allowed: it is used as a folder on the destination, so it must not "
         "contain '/', '\\' or control characters, and cannot be '.', '..' or 'latest'"},
        {"encryption needs rclone or ftp", [](cli::Run& r) { r.adhoc.crypt_password = "pw"; },
         "target 'nas': destination encryption needs the rclone or ftp backend — the ssh/rsync backend can't "
         "encrypt at rest"},
        {"host with inner space", [](cli::Run& r) { r.adhoc.host = "nas local"; },
         "target 'nas local': host must not start with '-' or contain whitespace/control characters"},
    };
    // Both secret variables are cleared for the whole loop, so the built targets take no password
    // from the caller's environment and the messages do not depend on it.
    EnvVar no_password("QUORVEL_PASSWORD", std::nullopt);
    EnvVar no_crypt("QUORVEL_CRYPT_PASSWORD", std::nullopt);
    // Each case starts from a fresh ssh_run, so the changes of one case never carry into the next.
    for (const auto& c : cases) {
        cli::Run r = ssh_run();
        c.change(r);
        EXPECT_EQ(adhoc_error(r), c.message) << c.what;
    }
}

// Most text flags are trimmed on both sides; the password and the excludes are kept exactly as
// typed.
TEST(AdHoc, BuildsTheTargetFromTheFlags) {
    EnvVar no_password("QUORVEL_PASSWORD", std::nullopt);
    EnvVar no_crypt("QUORVEL_CRYPT_PASSWORD", std::nullopt);

    cli::Run r = ssh_run();
    r.adhoc.host = "  nas.local ";
    r.adhoc.user = " backup ";
    r.adhoc.port = 2222;
    r.adhoc.key = " ~/.ssh/id ";
    r.adhoc.password = " pw ";
    r.adhoc.dest = " /backups ";
    // The empty source is dropped and the other two are trimmed; the result is checked below.
    r.adhoc.sources = {" ~/docs ", "", "/srv/pics"};
    r.adhoc.excludes = {" *.tmp", ""};
    r.adhoc.bwlimit = " 2M ";
    r.adhoc.strict_host_key = true;
    const config::Target t = adhoc_target(r);
    // The name comes from the host up to its first '.', so "nas.local" gives "nas".
    EXPECT_EQ(t.name, "nas");
    EXPECT_EQ(t.backend, Backend::Ssh);
    EXPECT_EQ(t.host, "nas.local");
    EXPECT_EQ(t.user, "backup");
    EXPECT_EQ(t.port, 2222);
    EXPECT_EQ(t.key, std::optional<std::string>("~/.ssh/id"));
    // The password is stored as given, spaces included, while the other flags around it are
    // trimmed.
    EXPECT_EQ(t.password, " pw ");  // as typed
    EXPECT_TRUE(t.strict_host_key);
    EXPECT_EQ(t.dest, "/backups");
    EXPECT_EQ(t.sources, (std::vector<std::string>{"~/docs", "/srv/pics"}));
    EXPECT_EQ(t.exclude, (std::vector<std::string>{" *.tmp", ""}));  // as typed, empties kept
    // Fields that no flag sets stay empty, and there is no retention, so nothing is pruned.
    EXPECT_EQ(t.vpn, "");
    EXPECT_EQ(t.healthcheck, "");
    EXPECT_EQ(t.bwlimit, "2M");
    EXPECT_EQ(t.crypt_password, "");
    EXPECT_EQ(t.crypt_salt, "");
    EXPECT_FALSE(t.retention);

    // A blank key is no key.
    r.adhoc.key = "  ";
    // A key of spaces leaves key unset instead of giving an empty path.
    EXPECT_FALSE(adhoc_target(r).key);
}

// The backend is trimmed and lower-cased before it is matched. The name is the host up to its
// first '.' or ':'; when that part is empty or the host is missing the name is "adhoc", and a
// non-blank --name replaces it.
TEST(AdHoc, BackendAndName) {
    EnvVar no_password("QUORVEL_PASSWORD", std::nullopt);
    struct Case {
        std::string backend;
        std::optional<std::string> host;
        std::optional<std::string> name;
        Backend expected_backend;
        std::string expected_name;
    };
    // The ftp case is surrounded by U+3000 and U+00A0, so trimming covers Unicode spaces as well
    // as ASCII ones. ":local" gives an empty leading part and so the name "adhoc".
    const Case cases[] = {
        {"ssh", "nas.local", std::nullopt, Backend::Ssh, "nas"},
        {" RClone ", "myremote:", std::nullopt, Backend::Rclone, "myremote"},
        {"RCLONE", "", std::nullopt, Backend::Rclone, "adhoc"},
        {"rclone", std::nullopt, std::nullopt, Backend::Rclone, "adhoc"},
        {"rclone", ":local", std::nullopt, Backend::Rclone, "adhoc"},
        {"\u3000Ftp\u00A0", "192.168.1.50", std::nullopt, Backend::Ftp, "192"},
        {"ftp", "ftp.example.com:21", std::nullopt, Backend::Ftp, "ftp"},
        {"ssh", "host:22", std::nullopt, Backend::Ssh, "host"},
        {"ssh", "nas", "   ", Backend::Ssh, "nas"},    // a blank name is ignored
        {"ssh", "nas", " box ", Backend::Ssh, "box"},  // a name is trimmed
    };
    // rclone cases with no host build without error, because only ssh and ftp require --host.
    for (const auto& c : cases) {
        cli::Run r = ssh_run();
        r.adhoc.backend = c.backend;
        r.adhoc.host = c.host;
        r.adhoc.name = c.name;
        const config::Target t = adhoc_target(r);
        EXPECT_EQ(t.backend, c.expected_backend) << c.backend;
        EXPECT_EQ(t.name, c.expected_name) << c.host.value_or("(none)");
    }
}

// ftp keeps the default port 22 instead of choosing one of its own, and it builds without --user,
// leaving user empty.
TEST(AdHoc, FtpKeepsPort22AndNeedsNoUser) {
    cli::Run r = ssh_run();
    r.adhoc.backend = "ftp";
    r.adhoc.user.reset();
    const config::Target t = adhoc_target(r);
    EXPECT_EQ(t.port, 22);
    EXPECT_EQ(t.user, "");
}

// A secret not given as a flag is read from QUORVEL_PASSWORD or QUORVEL_CRYPT_PASSWORD. Each block
// sets the variables it depends on, and EnvVar restores them when the block ends.
TEST(AdHoc, SecretsFallBackToTheEnvironment) {
    cli::Run r = ssh_run();
    r.adhoc.backend = "rclone";
    {
        EnvVar pw("QUORVEL_PASSWORD", " from env ");
        EnvVar crypt("QUORVEL_CRYPT_PASSWORD", "crypt env");
        const config::Target t = adhoc_target(r);
        EXPECT_EQ(t.password, " from env ");  // not trimmed
        EXPECT_EQ(t.crypt_password, "crypt env");

        // A flag given, even empty, wins over the variable.
        cli::Run flags = r;
        flags.adhoc.password = "";
        flags.adhoc.crypt_password = "flag";
        const config::Target f = adhoc_target(flags);
        EXPECT_EQ(f.password, "");
        EXPECT_EQ(f.crypt_password, "flag");
    }
    {
        // A value that is not valid Unicode counts as not set.
        EnvVar pw("QUORVEL_PASSWORD", "bad\xff");
        // The crypt variable is cleared so the empty crypt_password below can only come from the
        // environment being unset.
        EnvVar crypt("QUORVEL_CRYPT_PASSWORD", std::nullopt);
        const config::Target t = adhoc_target(r);
        // The password value is invalid UTF-8, so it is treated as unset and the password stays
        // empty.
        EXPECT_EQ(t.password, "");
        EXPECT_EQ(t.crypt_password, "");
    }
    {
        // The salt alone is refused by validation, environment or not.
        EnvVar crypt("QUORVEL_CRYPT_PASSWORD", std::nullopt);
        // Only the salt is set, with no crypt password from a flag or the environment, so
        // validation of the built target fails.
        cli::Run salted = r;
        salted.adhoc.crypt_salt = "s";
        EXPECT_EQ(adhoc_error(salted), "target 'nas': crypt_salt is set but crypt_password is empty");
    }
}

// to_lower applies full Unicode case mapping, not just ASCII.
TEST(Lowercase, UnicodeCaseMapping) {
    const std::pair<const char*, const char*> cases[] = {
        {"RClone", "rclone"},
        {"ÀÉÎÕÜ Ÿ", "àéîõü ÿ"},
        {"ĀĂĄ ŁŃ", "āăą łń"},
        {"ΑΒΓ ΆΈ", "αβγ άέ"},
        {"ΟΔΟΣ", "οδος"},    // final sigma at the end of a word
        {"ΣΑΣ Σ", "σας σ"},  // inside a word, and on its own
        {"ДОМ Ёж", "дом ёж"},
        {"ԱԲ", "աբ"},
        {"ẞ Ḁ", "ß ḁ"},
        {"ＡＢＣ", "ａｂｃ"},
        {"\u212A\u2126", "k\u03C9"},  // Kelvin and Ohm signs
        {"\u0130", "i\u0307"},        // the one mapping to two characters
        {"𐐀𐐁", "𐐨𐐩"},                 // Deseret, outside the BMP
        {"123 -_.", "123 -_."},
        {"ß ǅ", "ß ǆ"},
    };
    // Whole strings are compared, so length changes must come out right. For example, U+0130 takes
    // 2 bytes in UTF-8, while i followed by U+0307 takes 3. Lowercase ß and the already lowercase
    // text in the last case stay as they are, and titlecase ǅ becomes ǆ.
    for (const auto& [in, out] : cases) EXPECT_EQ(text::to_lower(in), out) << in;
}
