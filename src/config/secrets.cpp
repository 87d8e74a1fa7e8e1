/*
 * Turns the file and command sources of a target's secrets into secret text, and flags a config
 * file that holds clear-text secrets while its group or others can read it. resolve_secrets works
 * on a copy of the target and passes each secret key to resolve_one, which reads a file or runs a
 * command, fills in the value and clears the source. The first failure returns at once, and the
 * partly resolved copy is dropped. Warnings go to the caller's sink, and the form without a sink
 * writes them to standard error.
 */
#include "config/secrets.hpp"

#include <fmt/format.h>

#include "config/backends.hpp"
#include "config/escaped.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace quorvel::config {

namespace {

Result<std::string> read_secret_file(const std::string& key, const std::string& written, const WarningSink& warn) {
    const std::string path = platform::expand_home(written);
    const std::string shown = escaped(path);
    auto bytes = platform::read_file(path);
    if (!bytes) return fail(std::move(bytes.error()).wrap(fmt::format("could not read {}_file {}", key, shown)));
    // The permission check comes after a successful read, so a file that cannot be read gives only
    // the error and no warning.
    if (platform::readable_by_group_or_others(path)) {
        warn(fmt::format("  warning: {}_file {} can be read by its group or others — chmod 600 {}", key, shown, shown));
    }
    std::string secret = without_trailing_line_break(std::move(*bytes));
    // A secret that is only a line break counts as empty, so it fails here instead of giving an
    // empty password.
    if (secret.empty()) return fail(fmt::format("{}_file {} is empty", key, shown));
    return secret;
}

// Run without a shell; stdin stays the program's own so that a store may ask
// for its passphrase on the terminal. Its output is captured, never shown.
Result<std::string> run_secret_command(const std::string& key, const std::vector<std::string>& command) {
    // This needs at least one element, and resolve_one only calls it when the command list is not
    // empty.
    const std::vector<std::string> args(command.begin() + 1, command.end());
    const std::string shown = "`" + escaped(text::display_command(command.front(), args)) + "`";
    // Standard output is captured so the secret never reaches the terminal, and standard error is
    // kept only for the failure message.
    const platform::Streams streams{platform::Input::Inherit, {}, platform::Output::Capture, platform::Output::Capture};
    auto done = platform::run(platform::Command{command.front(), args, {}}, streams);
    if (!done) return fail(std::move(done.error()).wrap(fmt::format("{}_command {} could not start", key, shown)));
    if (!done->status.success()) {
        const std::string message =
            fmt::format("{}_command {} failed (exit {})", key, shown, done->status.display_code());
        const std::string err = text::decode_trimmed(done->err);
        // Standard error is added as detail only when its trimmed text is not empty.
        if (err.empty()) return fail(message);
        return fail(message, err);
    }
    std::string secret = without_trailing_line_break(std::move(done->out));
    if (secret.empty()) return fail(fmt::format("{}_command {} printed nothing", key, shown));
    return secret;
}

// Reads the secret into value when the source gives it, and clears the
// source.
Status resolve_one(const std::string& key, std::string& value, SecretSource& source, const WarningSink& warn) {
    // A file takes precedence over a command, and an empty command list is skipped, which leaves
    // any inline value as it is.
    if (source.file) {
        auto secret = read_secret_file(key, *source.file, warn);
        if (!secret) return fail(std::move(secret.error()));
        value = std::move(*secret);
    } else if (source.command && !source.command->empty()) {
        auto secret = run_secret_command(key, *source.command);
        if (!secret) return fail(std::move(secret.error()));
        value = std::move(*secret);
    }
    // The source is cleared even when it gave nothing.
    source = {};
    return {};
}

}  // namespace

std::string without_trailing_line_break(std::string text) {
    // Only one break is removed: "x\r\n" becomes "x", and "x\n\n" becomes "x\n".
    if (!text.ends_with('\n')) return text;
    text.pop_back();
    if (text.ends_with('\r')) text.pop_back();
    return text;
}

Result<Target> resolve_secrets(const Target& target, const WarningSink& warn) {
    Target out = target;
    // When the backend does not read a password, its sources are dropped without being read, so
    // its password_command never runs.
    if (!backend_row(out.backend).reads.has(BackendKey::Password)) {
        // Such remotes keep their own login (rclone's configuration); nothing
        // reads the password.
        out.password_source = {};
    } else {
        // password_from names the key that supplied the password, and it stays unchanged when
        // neither key is given.
        if (out.password_source.file) out.password_from = "password_file";
        if (out.password_source.command) out.password_from = "password_command";
        if (auto st = resolve_one("password", out.password, out.password_source, warn); !st)
            return fail(std::move(st.error()));
    }
    if (auto st = resolve_one("crypt_password", out.crypt_password, out.crypt_password_source, warn); !st)
        return fail(std::move(st.error()));
    if (auto st = resolve_one("crypt_salt", out.crypt_salt, out.crypt_salt_source, warn); !st)
        return fail(std::move(st.error()));
    return out;
}

std::vector<std::string> inline_secret_keys(const Config& config) {
    bool password = false, crypt_password = false, crypt_salt = false;
    for (const Target& target : config.target) {
        // The flags only ever turn on, so each key is listed once, in a fixed order, however many
        // targets hold it.
        password = password || !target.password.empty();
        crypt_password = crypt_password || !target.crypt_password.empty();
        crypt_salt = crypt_salt || !target.crypt_salt.empty();
    }
    std::vector<std::string> keys;
    if (password) keys.emplace_back("password");
    if (crypt_password) keys.emplace_back("crypt_password");
    if (crypt_salt) keys.emplace_back("crypt_salt");
    return keys;
}

std::optional<std::string> readable_config_warning(const std::string& path, const Config& config) {
    const std::vector<std::string> keys = inline_secret_keys(config);
    // When no key is inline, the file's permissions are not checked at all.
    if (keys.empty() || !platform::readable_by_group_or_others(path)) return std::nullopt;
    std::string list;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // For three keys this gives "password, crypt_password and crypt_salt", for two "password
        // and crypt_salt", and for one just its name.
        if (i > 0) list += i + 1 == keys.size() ? " and " : ", ";
        list += keys[i];
    }
    const std::string shown = escaped(path);
    return fmt::format(
        "  warning: config {} holds {} in clear text and can be read by its group or others — chmod 600 {}", shown,
        list, shown);
}

Result<Target> resolve_secrets(const Target& target) {
    return resolve_secrets(target, [](const std::string& warning) { out::err_line(warning); });
}

}  // namespace quorvel::config
