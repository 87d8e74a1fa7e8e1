// Secrets reach rclone only in its obscured form and only through the
// environment: the clear text goes to `rclone obscure -` on stdin.
#include <map>
#include <string>

#include "config/backends.hpp"
#include "platform/environment.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"

namespace quorvel::rclone {

namespace {

// Runs `rclone obscure -` with the bytes on stdin; "" when rclone cannot be
// started or fails. No environment is added, so no remote is involved.
std::string run_obscure(const std::string& bytes) {
    platform::Streams streams;
    streams.in = platform::Input::Bytes;
    streams.in_bytes = bytes;
    streams.out = platform::Output::Capture;
    streams.err = platform::Output::Discard;
    auto done = platform::run(platform::Command{"rclone", {"obscure", "-"}, {}, true}, streams);
    if (!done || !done->status.success()) return {};
    return text::decode_trimmed(done->out);
}

// The obscured forms this process has been given, by secret. Every rclone
// call builds its environment anew, and each `rclone obscure` is a start of
// rclone (a good part of a second on a slow machine); any obscured form of a
// secret reveals to the same secret, so one per secret serves every call.
// Only successes are kept: after a failure the next call asks rclone again.
std::map<std::string, std::string>& obscured_forms() {
    static std::map<std::string, std::string> forms;  // the program is single-threaded
    return forms;
}

// A known obscured form of the secret (the empty one included, which an FTP
// login without a password needs), else a new one from rclone.
std::string obscured_for_env(const std::string& secret) {
    auto& forms = obscured_forms();
    if (const auto known = forms.find(secret); known != forms.end()) return known->second;
    std::string obscured = run_obscure(secret);
    if (!obscured.empty()) forms.emplace(secret, obscured);
    return obscured;
}

// "FTP": the type of the target's remote defined on the fly, as rclone's
// variables and the messages write it.
std::string type_in_capitals(const config::BackendRow& row) {
    std::string word;
    for (const char c : row.rclone_type) word += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return word;
}

// RCLONE_FTP_HOST, _USER, _PORT, the remote's own settings and _PASS: the
// login of the remote defined on the fly for the target's backend.
void add_login_env(platform::EnvAdditions& env, const config::BackendRow& row, const config::Target& target) {
    const std::string prefix = "RCLONE_" + type_in_capitals(row) + "_";
    env.emplace_back(prefix + "HOST", std::string(text::trim(target.host)));
    env.emplace_back(prefix + "USER", std::string(text::trim(target.user)));
    env.emplace_back(prefix + "PORT", std::to_string(target.port == 0 ? row.port_for_zero : target.port));
    for (const auto& [name, value] : row.rclone_settings) env.emplace_back(name, value);
    // rclone refuses a remote whose password is not in obscured form, and
    // the empty text is not. A target without a password therefore logs in
    // with the obscured form of the empty password (anonymous servers,
    // accounts without a password) instead of failing before it connects.
    env.emplace_back(prefix + "PASS", obscured_for_env(target.password));
}

}  // namespace

// Asks rclone unless it already obscured this secret in this process, so
// that precheck_secrets finds out whether rclone can obscure at all; the
// answer is kept for the environments that follow.
std::string obscure_secret(const std::string& secret) {
    if (secret.empty()) return {};
    if (const auto known = obscured_forms().find(secret); known != obscured_forms().end()) return known->second;
    std::string obscured = run_obscure(secret);
    if (!obscured.empty()) obscured_forms().insert_or_assign(secret, obscured);
    return obscured;
}

Status precheck_secrets(const config::Target& target) {
    // A passphrase still to be read would reach rclone empty: the
    // destination would be written under a passphrase nobody chose.
    if (target.secrets_pending()) return fail("the target's secrets were not read before its backup");
    if (const auto& row = config::backend_row(target.backend);
        row.remote_on_the_fly() && !target.password.empty() && obscure_secret(target.password).empty())
        return fail("could not obscure the " + type_in_capitals(row) + " password — is rclone installed and working?");
    if (target.encrypted() && obscure_secret(target.crypt_password).empty())
        return fail("could not obscure the encryption passphrase — is rclone installed and working?");
    return {};
}

platform::EnvAdditions rclone_env(const config::Target& target) {
    platform::EnvAdditions env;
    if (const auto& row = config::backend_row(target.backend); row.remote_on_the_fly()) {
        add_login_env(env, row, target);
        const auto tls = ftp_tls_env(target);
        env.insert(env.end(), tls.begin(), tls.end());
        // vsftpd (3.0.3 with OpenSSL 3) refuses rclone's resumption of the
        // control connection's TLS 1.3 session on each data connection
        // ("binder does not verify"), and without resumption it refuses the
        // data connections by default (require_ssl_reuse), so TLS targets
        // use TLS 1.2, where both work, unless the user's environment says.
        if (!tls.empty() && !platform::get_env(std::string(k_ftp_tls13_switch).c_str()))
            env.emplace_back(k_ftp_tls13_switch, "true");
    }
    if (target.encrypted()) {
        env.emplace_back("RCLONE_CONFIG_QCRYPT_TYPE", "crypt");
        env.emplace_back("RCLONE_CONFIG_QCRYPT_REMOTE", crypt_base(target));
        env.emplace_back("RCLONE_CONFIG_QCRYPT_PASSWORD", obscured_for_env(target.crypt_password));
        if (!text::is_blank(target.crypt_salt))
            env.emplace_back("RCLONE_CONFIG_QCRYPT_PASSWORD2", obscured_for_env(target.crypt_salt));
    }
    return env;
}

}  // namespace quorvel::rclone
