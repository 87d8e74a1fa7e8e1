// The table of backends against what reads it: every row round-trips through
// its names, and the keys, messages and destinations that differ per backend
// come out for each backend as they always have.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "config/backends.hpp"
#include "config/config.hpp"
#include "destination/destination.hpp"
#include "main/cli.hpp"
#include "main/select.hpp"
#include "support/scoped_env.hpp"

using namespace quorvel;
using config::Backend;

namespace {

// A valid target of that backend, as a file gives it.
config::Target target_of(Backend backend) {
    // The backend is spelled through file_name(), so each target also checks that the parser reads
    // back the name the table gives.
    const auto parsed = config::parse_config(
        fmt::format("[[target]]\nname = \"nas\"\nbackend = \"{}\"\nhost = \"nas.local\"\nuser = \"backup\"\n"
                    "dest = \"/backups\"\nsources = [\"/data/docs\"]\n",
                    config::file_name(backend)));
    // A parse failure marks the test failed but returns an empty Target, so the caller's own
    // expectations report the mismatch instead of at(0) throwing.
    EXPECT_TRUE(parsed) << parsed.error().chain();
    return parsed ? parsed->target.at(0) : config::Target{};
}

// Wraps the target in a config that holds only it; "" means it validates, otherwise the whole
// error chain comes back, so the case tables can write "" for accepted.
std::string verdict(const config::Target& t) {
    config::Config c;
    c.target.push_back(t);
    auto v = config::validate_config(c);
    return v ? "" : v.error().chain();
}

// The spellings that configuration files and lock files carry: they never
// change.
struct Spelling {
    Backend backend;
    std::string name;
    std::string variant;
};
// Its length must equal the table's, so a new row without a spelling here fails the first test.
const Spelling k_spellings[] = {
    {Backend::Ssh, "ssh", "Ssh"},
    {Backend::Rclone, "rclone", "Rclone"},
    {Backend::Ftp, "ftp", "Ftp"},
};

}  // namespace

TEST(BackendTable, EachRowRoundTripsThroughItsNames) {
    // Checked first, so the later loops cover every row and every spelling.
    ASSERT_EQ(config::backend_table().size(), std::size(k_spellings));
    std::set<std::string> names;
    std::set<std::string> variants;
    for (const config::BackendRow& row : config::backend_table()) {
        const std::string name(row.name);
        // insert() reports false for a name already seen, which flags two rows sharing a name.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(variants.insert(std::string(row.variant)).second) << name;
        // Compares addresses, so backend_row() must hand back the row inside the table itself.
        EXPECT_EQ(&config::backend_row(row.backend), &row) << name;
        EXPECT_EQ(config::backend_named(name), row.backend) << name;
        EXPECT_EQ(config::file_name(row.backend), name);
        EXPECT_EQ(target_of(row.backend).backend, row.backend) << name;
    }
    // The default backend is required to be the table's first row.
    EXPECT_EQ(config::backend_table().front().backend, config::k_default_backend);
    for (const Spelling& s : k_spellings) {
        EXPECT_EQ(config::file_name(s.backend), s.name);
        EXPECT_EQ(config::variant_name(s.backend), s.variant);
    }
}

TEST(BackendTable, NamesJoinedForMessages) {
    // Empty gives "", one name stands alone, two are joined by "or", and three or more take commas
    // with "or" before the last and no comma ahead of it.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"ssh"}, "ssh"},
        {{"rclone", "ftp"}, "rclone or ftp"},
        {{"ssh", "rclone", "ftp"}, "ssh, rclone or ftp"},
    };
    for (const auto& [words, text] : cases) EXPECT_EQ(config::joined_with_or(words), text);
}

// Each key that only some backends read, given to every backend: refused
// with its own message where the backend does not read it.
TEST(BackendTable, KeysOnlySomeBackendsReadAreRefusedElsewhere) {
    const std::string reuse =
        "target 'nas': reuse_connection shares an ssh connection — it applies to ssh targets only";
    const std::string tls = "target 'nas': ftp_tls encrypts an FTP connection — it applies to ftp targets only";
    const std::string ca =
        "target 'nas': ftp_tls_ca names the certificate of an FTP server — it applies to ftp targets only";
    const std::string crypt =
        "target 'nas': destination encryption needs the rclone or ftp backend — the ssh/rsync backend can't encrypt "
        "at rest";
    // Each of ssh, rclone and ftp holds the expected verdict for that backend.
    struct Case {
        const char* key;
        std::function<void(config::Target&)> give;
        std::string ssh, rclone, ftp;  // "" = accepted
    };
    // The "ftp_tls_ca alone" row shows that ftp accepts the key yet still refuses it without
    // ftp_tls. The last row shows that each backend gives one message: ssh the ftp_tls one, rclone
    // and ftp the reuse_connection one.
    const Case cases[] = {
        {"reuse_connection", [](config::Target& t) { t.reuse_connection = true; }, "", reuse, reuse},
        {"ftp_tls", [](config::Target& t) { t.ftp_tls = config::FtpTls::Implicit; }, tls, tls, ""},
        {"ftp_tls_ca with ftp_tls",
         [](config::Target& t) {
             t.ftp_tls = config::FtpTls::Explicit;
             t.ftp_tls_ca = "ca.pem";
         },
         tls, tls, ""},
        {"ftp_tls_ca alone", [](config::Target& t) { t.ftp_tls_ca = "ca.pem"; }, ca, ca,
         "target 'nas': ftp_tls_ca is set but ftp_tls is off — set ftp_tls = \"explicit\" or \"implicit\""},
        {"crypt_password", [](config::Target& t) { t.crypt_password = "pw"; }, crypt, "", ""},
        {"crypt_password_file", [](config::Target& t) { t.crypt_password_source.file = "pw.txt"; }, crypt, "", ""},
        {"reuse_connection before ftp_tls",
         [](config::Target& t) {
             t.reuse_connection = true;
             t.ftp_tls = config::FtpTls::Explicit;
         },
         tls, reuse, reuse},
    };
    for (const Case& c : cases) {
        for (const auto& [backend, expected] :
             {std::pair{Backend::Ssh, c.ssh}, std::pair{Backend::Rclone, c.rclone}, std::pair{Backend::Ftp, c.ftp}}) {
            // A fresh target for each pair keeps one case's change out of the next.
            config::Target t = target_of(backend);
            c.give(t);
            EXPECT_EQ(verdict(t), expected) << c.key << " with " << config::file_name(backend);
        }
    }
}

TEST(BackendTable, AdHocRunsNeedTheFlagsTheirBackendNeeds) {
    test::ScopedEnv env;
    // Both password variables are removed for the test's span, so the outcome does not hang on the
    // environment that runs the tests.
    env.unset("QUORVEL_PASSWORD").unset("QUORVEL_CRYPT_PASSWORD");
    const std::string host = "--host is required for the ssh/ftp backend";
    const std::string user = "--user is required for the ssh backend";
    struct Case {
        std::string backend;
        std::string without_host, without_user;  // "" = built
    };
    // rclone needs neither flag, ftp needs only --host, and ssh needs both.
    const Case cases[] = {{"ssh", host, user}, {"rclone", "", ""}, {"ftp", host, ""}};
    for (const Case& c : cases) {
        cli::Run r;
        r.adhoc.backend = c.backend;
        r.adhoc.dest = "/backups";
        r.adhoc.sources = {"~/docs"};
        r.adhoc.user = "backup";
        // The first build lacks only --host, and the second, with host set and user reset, lacks
        // only --user, so each requirement is checked on its own.
        auto built = adhoc_config(r);
        EXPECT_EQ(built ? "" : built.error().chain(), c.without_host) << c.backend;
        r.adhoc.host = "nas.local";
        r.adhoc.user.reset();
        built = adhoc_config(r);
        EXPECT_EQ(built ? "" : built.error().chain(), c.without_user) << c.backend;
    }
}

// Each backend is served by its family's destination, named in headers in
// its own form.
TEST(BackendTable, EachBackendOpensItsFamilysDestination) {
    // The labels take each family's form: ssh gives user@host, rclone gives host and dest with the
    // target name "nas" added, and ftp gives user@host:dest.
    const std::pair<Backend, std::string> cases[] = {
        {Backend::Ssh, "backup@nas.local"},
        {Backend::Rclone, "rclone nas.local:/backups/nas"},
        {Backend::Ftp, "ftp backup@nas.local:/backups"},
    };
    for (const auto& [backend, label] : cases) {
        EXPECT_EQ(destination::open(target_of(backend))->label(), label) << config::file_name(backend);
    }
}
