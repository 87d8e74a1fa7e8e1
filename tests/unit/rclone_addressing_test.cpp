/*
 * These tests check how a target's backend, host and dest become rclone locations, display labels
 * and environment additions for FTP, TLS and the crypt remote. They also check how secrets are
 * obscured and how path names are rewritten for rclone's arguments and listings. Targets are built
 * by `make` and read back through `env_value` and `env_keys`. `reveal` runs the real rclone
 * binary, so the secret tests need rclone on PATH. `PathOverride` then hides rclone to show which
 * secrets still pass the precheck.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/names.hpp"
#include "support/scoped_env.hpp"

using namespace quorvel;
using config::Backend;

namespace {

// Only name, backend, host and dest are set; every other field keeps its default, so each test
// adds the password, port, TLS or crypt fields it needs.
config::Target make(Backend backend, std::string host, std::string dest, std::string name = "site") {
    config::Target t;
    t.name = std::move(name);
    t.backend = backend;
    t.host = std::move(host);
    t.dest = std::move(dest);
    return t;
}

// The clear text behind an obscured value, through the real rclone.
std::string reveal(const std::string& obscured) {
    // The "--" keeps an obscured value that begins with "-" from being read as an option. A launch
    // failure or nonzero exit yields a marker string that none of the expected secrets equals.
    auto r = platform::run(platform::Command{"rclone", {"reveal", "--", obscured}, {}}, platform::collected());
    if (!r || !r->status.success()) return "<reveal failed>";
    return text::first_line(r->out);  // untrimmed: spaces in a secret are part of it
}

// Returns the first value stored for key, or nullopt when the key is absent, so a missing entry is
// told apart from an empty value.
std::optional<std::string> env_value(const platform::EnvAdditions& env, const std::string& key) {
    for (const auto& [k, v] : env)
        if (k == key) return v;
    return std::nullopt;
}

// Keys come back in insertion order, which lets tests assert the exact order in which rclone_env
// emits its entries.
std::vector<std::string> env_keys(const platform::EnvAdditions& env) {
    std::vector<std::string> keys;
    for (const auto& kv : env) keys.push_back(kv.first);
    return keys;
}

// Sets PATH for the scope of a test and restores it afterwards.
class PathOverride {
public:
    // The old PATH is read before it is overwritten; an unset PATH is saved as "", so the
    // destructor leaves PATH empty rather than unset.
    explicit PathOverride(const std::string& path) : old_(platform::get_env("PATH").value_or("")) {
        platform::set_env("PATH", path);
    }
    ~PathOverride() { platform::set_env("PATH", old_); }

private:
    std::string old_;
};

}  // namespace

// Each case checks all five addressing functions at once. With no crypt password the snapshot root
// equals remote_path, and snapshot and marker paths append "/name" and "/name.incomplete". For
// example, host "  nas \t" trims to "nas" and dest "/volume1/bk//" loses its trailing slashes, so
// the result is "nas:/volume1/bk/site".
TEST(RcloneAddressing, PathsForEachKindOfDestination) {
    struct Case {
        config::Target target;
        std::string remote, crypt_base;
    };
    // A host made only of white space counts as no host, giving a bare local path, while an FTP
    // target always gets the ":ftp:" prefix.
    const Case cases[] = {
        // An FTP dest with a leading "/" is read from the server's root,
        // one without from the login folder.
        {make(Backend::Ftp, "ftp.example", "/backups/"), ":ftp:/backups/site", ":ftp:/backups"},
        {make(Backend::Ftp, "ftp.example", "backups//"), ":ftp:backups/site", ":ftp:backups"},
        {make(Backend::Rclone, "  nas \t", "/volume1/bk//"), "nas:/volume1/bk/site", "nas:/volume1/bk"},
        {make(Backend::Rclone, "   ", "/mnt/disk/"), "/mnt/disk/site", "/mnt/disk"},
        {make(Backend::Rclone, "", "relative/dir"), "relative/dir/site", "relative/dir"},
        // A dest made only of slashes leaves nothing of it (on FTP: the
        // server's root).
        {make(Backend::Ftp, "h", "///"), ":ftp:/site", ":ftp:/"},
        {make(Backend::Rclone, "nas", "//"), "nas:/site", "nas:"},
        {make(Backend::Rclone, "", "/"), "/site", ""},
    };
    for (const auto& c : cases) {
        // The cases carry no name, so the expected remote labels any failure.
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(rclone::remote_path(c.target), c.remote);
        EXPECT_EQ(rclone::crypt_base(c.target), c.crypt_base);
        EXPECT_EQ(rclone::snapshot_root(c.target), c.remote);
        EXPECT_EQ(rclone::snapshot_path(c.target, "2024-05-01T10-00-00"), c.remote + "/2024-05-01T10-00-00");
        EXPECT_EQ(rclone::marker_path(c.target, "2024-05-01T10-00-00"), c.remote + "/2024-05-01T10-00-00.incomplete");
    }
}

// Once a crypt password is set, snapshots are addressed inside "qcrypt:" under the target name.
// remote_path and storage_feature_remote still name the FTP storage beneath it, while
// feature_remote names the crypt remote.
TEST(RcloneAddressing, EncryptedDestinationLivesInTheCryptRemote) {
    auto t = make(Backend::Ftp, "h", "/backups/");
    t.crypt_password = "pw";
    EXPECT_EQ(rclone::snapshot_root(t), "qcrypt:site");
    EXPECT_EQ(rclone::snapshot_path(t, "2024-05-01T10-00-00"), "qcrypt:site/2024-05-01T10-00-00");
    EXPECT_EQ(rclone::marker_path(t, "2024-05-01T10-00-00"), "qcrypt:site/2024-05-01T10-00-00.incomplete");
    EXPECT_EQ(rclone::remote_path(t), ":ftp:/backups/site");
    EXPECT_EQ(rclone::feature_remote(t), "qcrypt:");
    EXPECT_EQ(rclone::storage_feature_remote(t), ":ftp:");
}

// destination_label trims the host for rclone targets but shows FTP fields untrimmed; both TLS
// modes print the scheme as "ftps".
TEST(RcloneAddressing, Labels) {
    auto r = make(Backend::Rclone, " nas ", "/bk/");
    EXPECT_EQ(rclone::destination_label(r), "rclone nas:/bk/site");
    r.crypt_password = "pw";
    EXPECT_EQ(rclone::destination_label(r), "rclone nas:/bk/site");  // the unencrypted path, also when encrypted
    auto f = make(Backend::Ftp, " ftp.host ", "/bk/");
    f.user = "bob";
    EXPECT_EQ(rclone::destination_label(f), "ftp bob@ ftp.host :/bk/");  // fields as stored
    f.ftp_tls = config::FtpTls::Explicit;
    EXPECT_EQ(rclone::destination_label(f), "ftps bob@ ftp.host :/bk/");
    f.ftp_tls = config::FtpTls::Implicit;
    EXPECT_EQ(rclone::destination_label(f), "ftps bob@ ftp.host :/bk/");
}

// The FTP entries come in a fixed order: host and user trimmed, the port in decimal, MLSD disabled
// and the password last. The password is stored obscured on one line, and round-tripping it
// through rclone gives back the exact text, inner space included.
TEST(RcloneSecrets, FtpEnvironmentInOrderWithObscuredPassword) {
    auto t = make(Backend::Ftp, " ftp.host ", "/bk");
    t.user = " bob ";
    t.port = 2121;
    t.password = "s3cret pass";
    const auto env = rclone::rclone_env(t);
    EXPECT_EQ(env_keys(env), (std::vector<std::string>{"RCLONE_FTP_HOST", "RCLONE_FTP_USER", "RCLONE_FTP_PORT",
                                                       "RCLONE_FTP_DISABLE_MLSD", "RCLONE_FTP_PASS"}));
    EXPECT_EQ(env_value(env, "RCLONE_FTP_HOST"), "ftp.host");
    EXPECT_EQ(env_value(env, "RCLONE_FTP_USER"), "bob");
    EXPECT_EQ(env_value(env, "RCLONE_FTP_PORT"), "2121");
    EXPECT_EQ(env_value(env, "RCLONE_FTP_DISABLE_MLSD"), "true");
    const auto pass = env_value(env, "RCLONE_FTP_PASS").value_or("");
    EXPECT_NE(pass, "s3cret pass");
    EXPECT_EQ(pass.find('\n'), std::string::npos);
    EXPECT_EQ(reveal(pass), "s3cret pass");
}

// A port of 0 falls back to "21"; any other port is passed through as given.
TEST(RcloneSecrets, FtpPortAndEmptyPassword) {
    auto t = make(Backend::Ftp, "h", "/bk");
    t.port = 0;
    EXPECT_EQ(env_value(rclone::rclone_env(t), "RCLONE_FTP_PORT"), "21");
    t.port = 22;  // the default when nothing gives a port
    EXPECT_EQ(env_value(rclone::rclone_env(t), "RCLONE_FTP_PORT"), "22");
    // No password: the obscured empty password, which this rclone needs to
    // use an FTP remote at all.
    const auto pass = env_value(rclone::rclone_env(t), "RCLONE_FTP_PASS");
    // ASSERT stops the test before *pass is read when the key is missing.
    ASSERT_TRUE(pass);
    EXPECT_FALSE(pass->empty());
    EXPECT_EQ(reveal(*pass), "");
}

// The crypt entries are appended after all FTP entries, and the crypt remote points at crypt_base.
// The salt entry PASSWORD2 appears only when the salt is not blank, as the " \t " salt of the
// local target shows.
TEST(RcloneSecrets, CryptEnvironmentAfterTheFtpEntries) {
    auto t = make(Backend::Ftp, "h", "/backups/");
    t.crypt_password = "pass phrase";
    t.crypt_salt = "  salt ";
    const auto env = rclone::rclone_env(t);
    EXPECT_EQ(env_keys(env), (std::vector<std::string>{
                                 "RCLONE_FTP_HOST", "RCLONE_FTP_USER", "RCLONE_FTP_PORT", "RCLONE_FTP_DISABLE_MLSD",
                                 "RCLONE_FTP_PASS", "RCLONE_CONFIG_QCRYPT_TYPE", "RCLONE_CONFIG_QCRYPT_REMOTE",
                                 "RCLONE_CONFIG_QCRYPT_PASSWORD", "RCLONE_CONFIG_QCRYPT_PASSWORD2"}));
    EXPECT_EQ(env_value(env, "RCLONE_CONFIG_QCRYPT_TYPE"), "crypt");
    EXPECT_EQ(env_value(env, "RCLONE_CONFIG_QCRYPT_REMOTE"), ":ftp:/backups");
    EXPECT_EQ(reveal(env_value(env, "RCLONE_CONFIG_QCRYPT_PASSWORD").value_or("")), "pass phrase");
    // The salt is obscured as stored, untrimmed.
    EXPECT_EQ(reveal(env_value(env, "RCLONE_CONFIG_QCRYPT_PASSWORD2").value_or("")), "  salt ");

    auto local = make(Backend::Rclone, "", "/mnt/bk");
    local.crypt_password = "p";
    local.crypt_salt = " \t ";
    EXPECT_EQ(env_keys(rclone::rclone_env(local)),
              (std::vector<std::string>{"RCLONE_CONFIG_QCRYPT_TYPE", "RCLONE_CONFIG_QCRYPT_REMOTE",
                                        "RCLONE_CONFIG_QCRYPT_PASSWORD"}));
    EXPECT_EQ(env_value(rclone::rclone_env(local), "RCLONE_CONFIG_QCRYPT_REMOTE"), "/mnt/bk");
    // A plain rclone target with no password and no passphrase adds no environment at all.
    EXPECT_TRUE(rclone::rclone_env(make(Backend::Rclone, "nas", "/bk")).empty());
}

// HOME is pinned so that "~/certs/nas.pem" expands to "/home/me/certs/nas.pem" in SSL_CERT_FILE.
// Explicit and implicit modes set RCLONE_FTP_TLS and RCLONE_FTP_EXPLICIT_TLS oppositely, and both
// keep certificate checking on.
TEST(RcloneAddressing, FtpTlsEnvironmentForEachMode) {
    test::ScopedEnv scope;
    scope.set("HOME", "/home/me");
    using Env = platform::EnvAdditions;
    struct Case {
        const char* what;
        Backend backend;
        config::FtpTls mode;
        std::optional<std::string> ca;
        Env env;
    };
    const Case cases[] = {
        {"off", Backend::Ftp, config::FtpTls::Off, std::nullopt, {}},
        {"explicit",
         Backend::Ftp,
         config::FtpTls::Explicit,
         std::nullopt,
         {{"RCLONE_FTP_TLS", "false"},
          {"RCLONE_FTP_EXPLICIT_TLS", "true"},
          {"RCLONE_FTP_NO_CHECK_CERTIFICATE", "false"}}},
        {"implicit with a certificate to trust",
         Backend::Ftp,
         config::FtpTls::Implicit,
         "~/certs/nas.pem",
         {{"RCLONE_FTP_TLS", "true"},
          {"RCLONE_FTP_EXPLICIT_TLS", "false"},
          {"RCLONE_FTP_NO_CHECK_CERTIFICATE", "false"},
          {"SSL_CERT_FILE", "/home/me/certs/nas.pem"}}},
        // Only ftp targets speak FTP (validation refuses the key elsewhere).
        {"rclone target", Backend::Rclone, config::FtpTls::Explicit, "ca.pem", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = make(c.backend, "h", "/bk");
        t.ftp_tls = c.mode;
        t.ftp_tls_ca = c.ca;
        // The whole vector is compared, so both the entries and their order must match.
        EXPECT_EQ(rclone::ftp_tls_env(t), c.env);
    }
}

// The TLS entries follow the other FTP entries; TLS 1.2 unless the user's
// environment chooses.
TEST(RcloneSecrets, FtpEnvironmentWithTls) {
    // The TLS entries sit between RCLONE_FTP_PASS and the crypt entries. With no salt, the crypt
    // block ends at PASSWORD.
    auto t = make(Backend::Ftp, "h", "/bk");
    t.ftp_tls = config::FtpTls::Explicit;
    t.crypt_password = "pw";
    {
        test::ScopedEnv scope;
        // With the variable unset, rclone_env adds RCLONE_FTP_DISABLE_TLS13=true itself.
        scope.unset("RCLONE_FTP_DISABLE_TLS13");
        const auto env = rclone::rclone_env(t);
        EXPECT_EQ(env_keys(env),
                  (std::vector<std::string>{"RCLONE_FTP_HOST", "RCLONE_FTP_USER", "RCLONE_FTP_PORT",
                                            "RCLONE_FTP_DISABLE_MLSD", "RCLONE_FTP_PASS", "RCLONE_FTP_TLS",
                                            "RCLONE_FTP_EXPLICIT_TLS", "RCLONE_FTP_NO_CHECK_CERTIFICATE",
                                            "RCLONE_FTP_DISABLE_TLS13", "RCLONE_CONFIG_QCRYPT_TYPE",
                                            "RCLONE_CONFIG_QCRYPT_REMOTE", "RCLONE_CONFIG_QCRYPT_PASSWORD"}));
        EXPECT_EQ(env_value(env, "RCLONE_FTP_DISABLE_TLS13"), "true");
    }
    {
        test::ScopedEnv scope;
        // When the user has set the variable, rclone_env adds no entry for it, leaving the
        // inherited value in effect.
        scope.set("RCLONE_FTP_DISABLE_TLS13", "false");
        EXPECT_FALSE(env_value(rclone::rclone_env(t), "RCLONE_FTP_DISABLE_TLS13"));
    }
}

// Empty input gives empty output. An option-like secret and a non-ASCII one both survive the round
// trip unchanged.
TEST(RcloneSecrets, ObscureGoesThroughStdin) {
    EXPECT_EQ(rclone::obscure_secret(""), "");
    // A secret that would be an option on a command line is still just bytes on stdin.
    EXPECT_EQ(reveal(rclone::obscure_secret("--help")), "--help");
    EXPECT_EQ(reveal(rclone::obscure_secret("pässwörd ✓")), "pässwörd ✓");
}

// Both secret-bearing targets first pass while rclone can run, which caches their obscured forms.
// The PATH override then lasts until the test ends, so only secrets obscured earlier keep passing.
TEST(RcloneSecrets, PrecheckWithoutRclone) {
    auto ftp = make(Backend::Ftp, "h", "/bk");
    ftp.password = "pw";
    ftp.crypt_password = "c";
    auto crypt = make(Backend::Rclone, "", "/bk");
    crypt.crypt_password = "c";
    auto no_pass_ftp = make(Backend::Ftp, "h", "/bk");
    auto plain = make(Backend::Rclone, "nas", "/bk");

    EXPECT_TRUE(rclone::precheck_secrets(ftp));
    EXPECT_TRUE(rclone::precheck_secrets(crypt));

    PathOverride path("/nonexistent-quorvel-path");
    // A secret rclone obscured earlier in this process is not asked again.
    EXPECT_TRUE(rclone::precheck_secrets(ftp));
    ftp.password = "pw-not-obscured-yet";
    crypt.crypt_password = "c-not-obscured-yet";
    // Without rclone, obscure_secret returns "", the same as for an empty secret.
    EXPECT_EQ(rclone::obscure_secret(ftp.password), "");
    // Each failing precheck names which secret could not be obscured: the FTP password or the
    // encryption passphrase.
    auto r = rclone::precheck_secrets(ftp);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "could not obscure the FTP password — is rclone installed and working?");
    r = rclone::precheck_secrets(crypt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "could not obscure the encryption passphrase — is rclone installed and working?");
    // A target with no password and no passphrase passes even without rclone, as does a plain
    // rclone target.
    EXPECT_TRUE(rclone::precheck_secrets(no_pass_ftp));
    EXPECT_TRUE(rclone::precheck_secrets(plain));
}

// rclone finds a name with a control character by the sign standing for it,
// and one that is not UTF-8 by its bytes; its listings show such bytes as
// U+FFFD.
TEST(RcloneNames, ArgumentAndListingForms) {
    // argument_form turns each control byte into its Control Pictures sign: 0x0A becomes U+240A,
    // and DEL becomes U+2421. It leaves invalid UTF-8 bytes as they are. listing_form applies the
    // same mapping and also replaces each invalid byte with U+FFFD.
    struct Case {
        std::string path, argument, listing;
    };
    const std::vector<Case> cases = {
        {"docs/plain name.txt", "docs/plain name.txt", "docs/plain name.txt"},
        {"docs/a\nb.txt", "docs/a\u240Ab.txt", "docs/a\u240Ab.txt"},
        {"\x01\t\x1f\x7f", "\u2401\u2409\u241F\u2421", "\u2401\u2409\u241F\u2421"},
        {"bad\xff\xfename", "bad\xff\xfename", "bad\uFFFD\uFFFDname"},
        {"café ✓/a\u240Ab", "café ✓/a\u240Ab", "café ✓/a\u240Ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rclone::argument_form(c.path), c.argument) << c.path;
        EXPECT_EQ(rclone::listing_form(c.path), c.listing) << c.path;
        // Applying listing_form to a listing form changes nothing, so names already read from a
        // listing can be compared directly.
        EXPECT_EQ(rclone::listing_form(c.listing), c.listing) << c.path;
    }
}
