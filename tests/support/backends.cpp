/*
 * Test backends are built from a table that gives each BackendKind its name, family, login style
 * and whether it is encrypted. The TestBackend constructor picks what to start by family: sshd
 * with its client installed in the sandbox, vsftpd, or nothing for a local rclone folder. It
 * records the destination, or stores an error text that started() reports. target_block writes the
 * TOML `[[target]]` lines for that family and reads options_ at each call. copy_into_dest plants
 * files at the destination, either as a plain filesystem copy or through an rclone crypt remote
 * set up in environment variables.
 */
#include "support/backends.hpp"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "support/fault_fixtures.hpp"
#include "support/rclone_tools.hpp"

namespace fs = std::filesystem;

namespace quorvel::test {

namespace {

struct Traits {
    BackendKind kind;
    const char* name;
    BackendFamily family;
    bool password_login;
    bool encrypted;
};

// There is one row per kind. traits() searches this table in order, so a kind without a row
// compiles fine and only throws logic_error at its first lookup.
constexpr Traits k_traits[] = {
    {BackendKind::SshKey, "SshKey", BackendFamily::Ssh, false, false},
    {BackendKind::SshPassword, "SshPassword", BackendFamily::Ssh, true, false},
    {BackendKind::Local, "Local", BackendFamily::Rclone, false, false},
    {BackendKind::LocalCrypt, "LocalCrypt", BackendFamily::Rclone, false, true},
    {BackendKind::Ftp, "Ftp", BackendFamily::Ftp, true, false},
};

const Traits& traits(BackendKind kind) {
    for (const Traits& t : k_traits)
        if (t.kind == kind) return t;
    throw std::logic_error("backend kind without a row in the traits table");
}

// Builds one `key = value` line with the value passed through toml_string and a closing line feed,
// the form that target_block and its extra_keys expect.
std::string key_line(const std::string& key, const std::string& value) {
    return key + " = " + toml_string(value) + "\n";
}

// The secret in the form rclone's configuration takes it (`rclone obscure`).
std::string obscured(const Sandbox& sb, const std::string& secret) {
    // The first output line of `rclone obscure` is taken as the secret's configured form; at(0)
    // throws when that output has no lines.
    return lines(run_rclone_cli(sb, {"obscure", secret}).out).at(0);
}

}  // namespace

// The name comes from the traits table, so a bare BackendKind is named like its enumerator, e.g.
// BackendKind::Ftp gives "Ftp".
BackendCase::BackendCase(BackendKind k) : kind(k), name(traits(k).name) {}

std::string backend_case_name(const ::testing::TestParamInfo<BackendCase>& info) {
    return info.param.name;
}

void PrintTo(const BackendCase& c, std::ostream* os) {
    *os << c.name;
}

// When a server fails to start, error_ is set and the constructor returns early with dest_ left
// empty. Callers must check started() before using dest() or target_block.
TestBackend::TestBackend(const Sandbox& sb, BackendKind kind, BackendOptions options)
    : sb_(sb), kind_(kind), options_(std::move(options)) {
    switch (family()) {
        case BackendFamily::Ssh:
            ssh_ = std::make_unique<SshServer>();
            if (!ssh_->started()) {
                error_ = "sshd did not start: " + ssh_->error();
                return;
            }
            ssh_->install_client(sb_);
            dest_ = sb_.path(options_.ssh_dest);
            ssh_->make_dest(dest_);
            break;
        case BackendFamily::Rclone:
            dest_ = sb_.path(options_.local_dest);
            break;
        case BackendFamily::Ftp:
            ftp_ = std::make_unique<FtpServer>(sb_, options_.ftp_tls, options_.ftp_dot_names);
            if (!ftp_->started()) {
                error_ = "vsftpd did not start: " + ftp_->error();
                return;
            }
            // The FTP destination stays relative to the FTP account's home; dest_on_disk joins the
            // two.
            dest_ = ftp_->make_dest() + (options_.ftp_dest_slash ? "/" : "");
            break;
    }
}

TestBackend::~TestBackend() = default;

BackendFamily TestBackend::family() const {
    return traits(kind_).family;
}

bool TestBackend::encrypted() const {
    return traits(kind_).encrypted;
}

const SshServer& TestBackend::ssh_server() const {
    if (!ssh_) throw std::logic_error(std::string("no ssh server for backend ") + traits(kind_).name);
    return *ssh_;
}

const FtpServer& TestBackend::ftp_server() const {
    if (!ftp_) throw std::logic_error(std::string("no FTP server for backend ") + traits(kind_).name);
    return *ftp_;
}

std::string TestBackend::dest_on_disk() const {
    // For ssh and rclone, dest_ is already a sandbox path on this machine; only FTP needs the home
    // prefix.
    return ftp() ? FtpServer::home() + "/" + dest_ : dest_;
}

std::string TestBackend::login_password(const std::string& account_password) const {
    return options_.password.empty() ? account_password : options_.password;
}

std::string TestBackend::target_block(const std::string& name, const std::vector<std::string>& sources,
                                      const std::string& extra_keys, const std::string& dest) const {
    const std::string& to = dest.empty() ? dest_ : dest;
    std::string block = "[[target]]\n" + key_line("name", name) + "sources = [";
    // The sources are joined with ", ", e.g. {a, b} gives `sources = [a, b]` with each entry
    // through toml_string; an empty list gives `sources = []`.
    for (std::size_t i = 0; i < sources.size(); ++i) block += (i ? ", " : "") + toml_string(sources[i]);
    block += "]\n";
    switch (family()) {
        case BackendFamily::Ssh:
            block += key_line("host", ssh_->host()) + "port = " + ssh_->port_text() + "\n" +
                     key_line("user", SshServer::user()) + key_line("dest", to);
            // A password-login kind writes `password` (options_.password, or the account's own
            // when empty); the other ssh kind writes `key`.
            block += traits(kind_).password_login ? key_line("password", login_password(SshServer::password()))
                                                  : key_line("key", ssh_->key_path());
            break;
        case BackendFamily::Rclone:
            // An empty host marks the destination as a local rclone path.
            block += "backend = \"rclone\"\nhost = \"\"\n" + key_line("dest", to);
            break;
        case BackendFamily::Ftp:
            block += "backend = \"ftp\"\n" + key_line("host", ftp_->host()) + "port = " + ftp_->port_text() + "\n" +
                     key_line("user", FtpServer::user()) + key_line("password", login_password(FtpServer::password())) +
                     key_line("dest", to);
            break;
    }
    if (encrypted()) {
        block += key_line("crypt_password", options_.crypt_password);
        // crypt_salt is left out of the block when it is empty.
        if (!options_.crypt_salt.empty()) block += key_line("crypt_salt", options_.crypt_salt);
    }
    // extra_keys is appended as given, so each of its lines must already end in a line feed.
    return block + extra_keys;
}

void TestBackend::copy_into_dest(const std::string& from, const std::string& rel) const {
    if (!encrypted()) {
        const fs::path to = fs::path(dest_on_disk()) / rel;
        fs::create_directories(to);
        // The target folder is created first, and existing files there are overwritten.
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return;
    }
    // A crypt remote named qcrypt over dest_on_disk is defined through rclone's
    // RCLONE_CONFIG_<REMOTE>_<KEY> environment variables, so the copy arrives in encrypted form.
    // rclone takes the passwords only in obscured form.
    platform::EnvAdditions env = {{"RCLONE_CONFIG_QCRYPT_TYPE", "crypt"},
                                  {"RCLONE_CONFIG_QCRYPT_REMOTE", dest_on_disk()},
                                  {"RCLONE_CONFIG_QCRYPT_PASSWORD", obscured(sb_, options_.crypt_password)}};
    if (!options_.crypt_salt.empty())
        env.emplace_back("RCLONE_CONFIG_QCRYPT_PASSWORD2", obscured(sb_, options_.crypt_salt));
    const RunResult copied = run_rclone_cli(sb_, {"copy", from, "qcrypt:" + rel}, env);
    if (copied.code != 0) throw std::runtime_error("rclone copy into the crypt remote failed: " + copied.err);
}

}  // namespace quorvel::test
