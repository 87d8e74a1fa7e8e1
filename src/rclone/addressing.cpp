#include "rclone/addressing.hpp"

#include <string_view>

#include "config/backends.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace quorvel::rclone {

namespace {

std::string trimmed(std::string_view s) {
    return std::string(text::trim(s));
}

// `dest` without trailing slashes.
std::string dest_end(const config::Target& target) {
    return std::string(text::strip_trailing_slashes(target.dest));
}

bool has_remote_host(const config::Target& target) {
    return !text::is_blank(target.host);
}

const config::BackendRow& row_of(const config::Target& target) {
    return config::backend_row(target.backend);
}

// ":ftp:": the remote defined on the fly for the target's backend.
std::string on_the_fly_remote(const config::BackendRow& row) {
    return ":" + std::string(row.rclone_type) + ":";
}

}  // namespace

std::string remote_path(const config::Target& target) {
    std::string base = crypt_base(target);
    // ":ftp:/" (dest = "/") is the server's root already.
    if (!base.ends_with('/')) base += '/';
    return base + target.name;
}

std::string crypt_base(const config::Target& target) {
    if (const auto& row = row_of(target); row.remote_on_the_fly())
        return on_the_fly_remote(row) + ftp_dest_path(target);
    if (has_remote_host(target)) return trimmed(target.host) + ":" + dest_end(target);
    // A local path that begins with "-" would reach rclone as options (its
    // touch, lsf, deletefile and purge calls have no "--").
    return platform::not_an_option(dest_end(target));
}

std::string snapshot_root(const config::Target& target) {
    if (target.encrypted()) return std::string(k_crypt_remote) + ":" + target.name;
    return remote_path(target);
}

std::string snapshot_path(const config::Target& target, const std::string& snapshot) {
    return snapshot_root(target) + "/" + snapshot;
}

std::string marker_path(const config::Target& target, const std::string& snapshot) {
    return snapshot_root(target) + "/" + snapshot + ".incomplete";
}

std::string destination_label(const config::Target& target) {
    switch (row_of(target).label) {
        case config::LabelForm::Login:
            return target.user + "@" + target.host;
        case config::LabelForm::Server: {
            const std::string scheme(row_of(target).name);
            const std::string tls = target.ftp_tls == config::FtpTls::Off ? "" : "s";
            return scheme + tls + " " + target.user + "@" + target.host + ":" + target.dest;
        }
        case config::LabelForm::Remote:
            break;
    }
    return "rclone " + remote_path(target);
}

platform::EnvAdditions ftp_tls_env(const config::Target& target) {
    if (!row_of(target).reads.has(config::BackendKey::FtpTls) || target.ftp_tls == config::FtpTls::Off) return {};
    const bool implicit = target.ftp_tls == config::FtpTls::Implicit;
    platform::EnvAdditions env{
        {"RCLONE_FTP_TLS", implicit ? "true" : "false"},
        {"RCLONE_FTP_EXPLICIT_TLS", implicit ? "false" : "true"},
        {"RCLONE_FTP_NO_CHECK_CERTIFICATE", "false"},
    };
    // rclone's FTP client has no option of its own for a certificate file;
    // it takes the trusted certificates from the system, whose file this
    // variable replaces for the child (the system's certificate folder is
    // still read).
    if (target.ftp_tls_ca) env.emplace_back("SSL_CERT_FILE", platform::expand_home(*target.ftp_tls_ca));
    return env;
}

std::string feature_remote(const config::Target& target) {
    if (target.encrypted()) return std::string(k_crypt_remote) + ":";
    return storage_feature_remote(target);
}

std::string storage_feature_remote(const config::Target& target) {
    if (const auto& row = row_of(target); row.remote_on_the_fly()) return on_the_fly_remote(row);
    if (has_remote_host(target)) return trimmed(target.host) + ":";
    return remote_path(target);
}

bool ftp_dest_is_absolute(const config::Target& target) {
    return row_of(target).remote_on_the_fly() && target.dest.starts_with('/');
}

std::string ftp_dest_path(const config::Target& target) {
    const std::string inner(text::strip_slashes_both(target.dest));
    return ftp_dest_is_absolute(target) ? "/" + inner : inner;
}

config::Target login_relative(const config::Target& target) {
    config::Target relative = target;
    relative.dest = std::string(text::strip_slashes_both(target.dest));
    return relative;
}

}  // namespace quorvel::rclone
