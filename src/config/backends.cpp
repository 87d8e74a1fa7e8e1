/*
 * Holds the one table of backends as a constexpr array and answers every lookup from it: by
 * Backend value, by file spelling, and as filtered name lists joined for messages. For a value no
 * row or case covers, backend_row and the spelling switches fall back to the ssh default rather
 * than fail. The FTP row points into a constant settings array, so its span stays valid for the
 * whole program.
 */
#include "config/backends.hpp"

#include <array>

namespace quorvel::config {

namespace {

// Every FTP remote lists folders with LIST, never with MLSD.
constexpr std::array<RcloneSetting, 1> k_ftp_settings{{{"RCLONE_FTP_DISABLE_MLSD", "true"}}};

// Row order is the order backend_names lists and the header's "default first". A Backend value
// without a row here gets the ssh row from backend_row.
constexpr std::array<BackendRow, 3> k_backends{{
    {.backend = Backend::Ssh,
     .name = "ssh",
     .variant = "Ssh",
     .family = Family::SshRsync,
     .rclone_type = {},
     .rclone_settings = {},
     .port_for_zero = 0,
     .label = LabelForm::Login,
     .reads = {BackendKey::Host, BackendKey::User, BackendKey::Password, BackendKey::ReuseConnection,
               BackendKey::KeepAclsXattrs},
     .required = {BackendKey::Host, BackendKey::User},
     .encryption = false,
     .dest_once_login_relative = false},
    {.backend = Backend::Rclone,
     .name = "rclone",
     .variant = "Rclone",
     .family = Family::Rclone,
     .rclone_type = {},
     .rclone_settings = {},
     .port_for_zero = 0,
     .label = LabelForm::Remote,
     .reads = {BackendKey::Host},
     .required = {},
     .encryption = true,
     .dest_once_login_relative = false},
    {.backend = Backend::Ftp,
     .name = "ftp",
     .variant = "Ftp",
     .family = Family::Rclone,
     .rclone_type = "ftp",
     .rclone_settings = k_ftp_settings,
     .port_for_zero = 21,
     .label = LabelForm::Server,
     .reads = {BackendKey::Host, BackendKey::User, BackendKey::Password, BackendKey::FtpTls, BackendKey::FtpTlsCa},
     .required = {BackendKey::Host},
     .encryption = true,
     .dest_once_login_relative = true},
}};

}  // namespace

std::string_view key_name(BackendKey key) {
    // Every enumerator has a case; the return after the switch is reached only for a value cast in
    // from outside the enum.
    switch (key) {
        case BackendKey::Host:
            return "host";
        case BackendKey::User:
            return "user";
        case BackendKey::Password:
            return "password";
        case BackendKey::ReuseConnection:
            return "reuse_connection";
        case BackendKey::KeepAclsXattrs:
            return "keep_acls_xattrs";
        case BackendKey::FtpTls:
            return "ftp_tls";
        case BackendKey::FtpTlsCa:
            return "ftp_tls_ca";
    }
    return "host";
}

std::span<const BackendRow> backend_table() {
    return k_backends;
}

const BackendRow& backend_row(Backend backend) {
    // A linear search over the rows, first match wins.
    for (const BackendRow& row : k_backends) {
        if (row.backend == backend) return row;
    }
    // Reached only for a Backend value without a row; it answers with the first row, the ssh
    // default.
    return k_backends.front();
}

std::string_view variant_name(Backend b) {
    return backend_row(b).variant;
}

std::string_view file_name(Backend b) {
    return backend_row(b).name;
}

// Matching is exact and case-sensitive, so "SSH" or " ssh" give nothing.
std::optional<Backend> backend_named(std::string_view name) {
    for (const BackendRow& row : k_backends) {
        if (name == row.name) return row.backend;
    }
    return std::nullopt;
}

std::vector<std::string> backend_names(const std::function<bool(const BackendRow&)>& keep) {
    std::vector<std::string> names;
    for (const BackendRow& row : k_backends) {
        // An empty function keeps every row, so backend_names() with no argument lists all three.
        if (!keep || keep(row)) names.emplace_back(row.name);
    }
    return names;
}

std::string joined_with_or(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // For {a, b, c}: i=1 adds ", " and i=2, the last, adds " or ", giving "a, b or c". One
        // word gets no separator, and an empty vector gives an empty text.
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

std::string_view family_name(Family family) {
    switch (family) {
        case Family::SshRsync:
            return "ssh/rsync";
        case Family::Rclone:
            return "rclone";
    }
    // Reached only for a value outside the enum; it answers with the first family's name.
    return "ssh/rsync";
}

}  // namespace quorvel::config
