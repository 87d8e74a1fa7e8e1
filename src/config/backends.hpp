#pragma once
// The table of backends: one row per value of the `backend` key, holding what
// differs between them — the spelling, the destination family that serves it,
// the rclone remote it is reached through, the label form, the keys it reads
// and needs, and whether it can encrypt at rest. Parsing, validation, the
// command line, the docs, rclone's addressing and secrets, and
// destination::open() read the row instead of testing the backend.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/model.hpp"

namespace quorvel::config {

// Which Destination implementation serves a backend.
enum class Family { SshRsync, Rclone };

// The [[target]] keys that not every backend reads.
enum class BackendKey : std::uint8_t { Host, User, Password, ReuseConnection, KeepAclsXattrs, FtpTls, FtpTlsCa };

// "host", "user", …: the spelling in the file.
std::string_view key_name(BackendKey key);

// A set of BackendKey values.
class BackendKeys {
public:
    constexpr BackendKeys(std::initializer_list<BackendKey> keys) {
        for (const BackendKey key : keys) bits_ |= bit(key);
    }
    [[nodiscard]] constexpr bool has(BackendKey key) const { return (bits_ & bit(key)) != 0; }

private:
    static constexpr unsigned bit(BackendKey key) { return 1U << static_cast<unsigned>(key); }
    unsigned bits_ = 0;
};

// How the destination is named in header lines.
enum class LabelForm {
    Login,   // "{user}@{host}"
    Remote,  // "rclone {remote path}"
    Server,  // "{name} {user}@{host}:{dest}", "{name}s …" over TLS
};

// A setting of an rclone remote defined on the fly, by its environment
// variable.
using RcloneSetting = std::pair<std::string_view, std::string_view>;

struct BackendRow {
    Backend backend;
    std::string_view name;     // "ssh": as written in the file and after --backend
    std::string_view variant;  // "Ssh": in lock identities (stored; never changes)
    Family family;
    // The type of the rclone remote defined on the fly from the target's host,
    // user, port and password ("ftp": the remote ":ftp:", set through
    // RCLONE_FTP_* variables), with the settings every such remote gets and
    // the port it is given for `port = 0`. No type: for the rclone family,
    // `host` names a remote of rclone's own configuration, blank for a local
    // path.
    std::string_view rclone_type;
    std::span<const RcloneSetting> rclone_settings;
    std::uint16_t port_for_zero;
    LabelForm label;
    // Of the keys not every backend reads: the ones this backend reads (one
    // given to a backend that does not read it is refused, or, for the
    // password, not read), and the ones an ad-hoc run must be given.
    BackendKeys reads;
    BackendKeys required;
    bool encryption;  // crypt_password and crypt_salt apply
    // Earlier versions read an absolute `dest` of such targets from the login
    // folder: where the snapshots are only there, a run says so instead of
    // starting afresh.
    bool dest_once_login_relative;

    // Reached through an rclone remote defined on the fly (see rclone_type).
    [[nodiscard]] constexpr bool remote_on_the_fly() const { return !rclone_type.empty(); }
};

// Every backend, the default (a target without `backend`) first.
std::span<const BackendRow> backend_table();
const BackendRow& backend_row(Backend backend);

// The names of the backends whose row `keep` accepts (all without it), in
// the table's order.
std::vector<std::string> backend_names(const std::function<bool(const BackendRow&)>& keep = {});
// "a", "a or b", "a, b or c".
std::string joined_with_or(const std::vector<std::string>& words);
// "ssh/rsync", "rclone": how messages name a family.
std::string_view family_name(Family family);

}  // namespace quorvel::config
