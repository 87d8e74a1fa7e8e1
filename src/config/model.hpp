#pragma once
// The configuration records. Texts are kept exactly as written; the code that
// uses a field trims or home-expands it where it needs to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::config {

enum class Backend { Ssh, Rclone, Ftp };
// The backend of a target that names none.
inline constexpr Backend k_default_backend = Backend::Ssh;
enum class Frequency { Hourly, Daily, Weekly };
// FTP over TLS: none, AUTH TLS on the plain connection, or TLS from the
// first byte (usually port 990).
enum class FtpTls { Off, Explicit, Implicit };

// What differs between the backends is in the table of backends
// (config/backends.hpp); these read it.
// "Ssh", "Rclone", "Ftp": the variant names (used in lock identities).
std::string_view variant_name(Backend b);
// "ssh", "rclone", "ftp": the spelling in the file.
std::string_view file_name(Backend b);
// The backend of that spelling, exactly as file_name gives it; none otherwise.
std::optional<Backend> backend_named(std::string_view name);
// "off", "explicit", "implicit": the spelling in the file.
std::string_view file_name(FtpTls mode);
// The mode of that spelling, exactly as file_name gives it; none otherwise.
std::optional<FtpTls> ftp_tls_named(std::string_view name);

struct Retention {
    std::uint32_t keep_last = 0;
    std::uint32_t keep_daily = 0;
    std::uint32_t keep_weekly = 0;
    std::uint32_t keep_monthly = 0;
    // Every snapshot at most this long before the newest one is kept, e.g.
    // "2d" (a duration as max_age takes it); absent: no such rule.
    std::optional<std::string> keep_within = std::nullopt;

    // At least one count above 0, or keep_within given.
    [[nodiscard]] bool active() const {
        return keep_last || keep_daily || keep_weekly || keep_monthly || keep_within.has_value();
    }
};

// Where a secret comes from when it is not written in the file itself: a file
// holding it, or a command (an argument vector, run without a shell) that
// prints it. At most one of the two; neither when the key itself holds it.
struct SecretSource {
    std::optional<std::string> file;
    std::optional<std::vector<std::string>> command;

    [[nodiscard]] bool given() const { return file.has_value() || command.has_value(); }
};

struct Target {
    std::string name;
    Backend backend = k_default_backend;
    std::string host;
    std::string user;
    std::uint16_t port = 22;
    std::optional<std::string> key;
    std::string password;
    SecretSource password_source;  // password_file, password_command
    // The key the password was read through once the secrets are resolved
    // ("password_file", "password_command"); empty otherwise.
    std::string password_from;
    bool strict_host_key = false;
    // ssh targets: every ssh session of one target's run goes through the
    // connection its first session opened (OpenSSH connection sharing). A
    // file that does not set it gets it wherever the ssh client can share.
    bool reuse_connection = false;
    // ssh targets: the snapshots keep ACLs and extended attributes (rsync
    // -aAX); false keeps the rest of what -a keeps, and an unchanged backup
    // of many small files costs less.
    bool keep_acls_xattrs = true;
    // ftp targets: FTP over TLS, and a PEM file of certificates to trust for
    // the server on top of the system's (a self-signed server certificate,
    // or the authority that signed it). The certificate is always verified.
    FtpTls ftp_tls = FtpTls::Off;
    std::optional<std::string> ftp_tls_ca;
    // Not a file key: the control socket of the shared connection while one
    // is open for this target (set by the ssh destination); empty otherwise.
    std::string ssh_control_path;
    std::string dest;
    std::vector<std::string> sources;
    std::vector<std::string> exclude;
    // A source folder without entries is backed up instead of failing the
    // target (off: an empty folder usually is a disk or share not mounted).
    bool allow_empty_sources = false;
    std::string vpn;
    std::string healthcheck;
    std::string bwlimit;
    std::string crypt_password;
    std::string crypt_salt;
    SecretSource crypt_password_source;  // crypt_password_file, crypt_password_command
    SecretSource crypt_salt_source;      // crypt_salt_file, crypt_salt_command
    std::optional<Retention> retention;
    // How old the last good backup may get before `status` calls the target
    // overdue, e.g. "26h" or "8d"; empty: twice its schedule's period.
    std::string max_age;

    // Has a retention table with at least one count above 0.
    [[nodiscard]] bool has_retention_policy() const { return retention && retention->active(); }
    // rclone/ftp destination encrypted at rest (its passphrase in the file,
    // or still to be read from a file or a command).
    [[nodiscard]] bool encrypted() const { return !crypt_password.empty() || crypt_password_source.given(); }
    // A secret is still to be read from a file or a command
    // (config::resolve_secrets reads them and clears the sources).
    [[nodiscard]] bool secrets_pending() const {
        return password_source.given() || crypt_password_source.given() || crypt_salt_source.given();
    }
};

struct Schedule {
    std::string name;
    std::string target;
    Frequency frequency = Frequency::Daily;
    std::uint8_t minute = 0;
    std::uint8_t hour = 0;
    std::uint8_t weekday = 0;
    bool enabled = true;
};

struct Config {
    std::optional<bool> notify;  // absent reads as true
    std::vector<Target> target;
    std::vector<Schedule> schedule;

    [[nodiscard]] bool notify_enabled() const { return notify.value_or(true); }
};

}  // namespace quorvel::config
