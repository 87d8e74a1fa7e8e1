// The rules a configuration must meet beyond its TOML form: names usable as
// folders, values that reach command lines free of option-like or white-space
// content, URLs and rates of the expected shape, encryption only where the
// backend can do it, and schedule times in range. The first broken rule wins.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/backends.hpp"
#include "config/config.hpp"
#include "config/duration.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "rclone/exclude_rules.hpp"

namespace quorvel::config {

namespace {

// Starts with "-" (would read as an option) or holds white space or control
// characters (would split or smuggle into a command line).
bool unsafe_argument(std::string_view value) {
    return (!value.empty() && value.front() == '-') || text::has_space_or_control(value);
}

bool name_allowed(std::string_view trimmed) {
    if (trimmed == "." || trimmed == ".." || trimmed == "latest") return false;
    if (trimmed.find('/') != std::string_view::npos || trimmed.find('\\') != std::string_view::npos) return false;
    return !text::has_control(trimmed);
}

bool rate_like(std::string_view b) {
    if (b.empty() || b.front() < '0' || b.front() > '9') return false;
    return std::all_of(b.begin(), b.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || std::string_view("KkMmGgTt").find(c) != std::string_view::npos;
    });
}

Status check_sources(const Target& t, const std::string& name) {
    if (t.sources.empty()) return fail("target '" + name + "' is missing 'sources'");
    std::set<std::string> seen;
    for (const auto& source : t.sources) {
        const std::string path(text::strip_trailing_slashes(source));
        const std::string component = platform::last_component(path);
        if (component.empty()) continue;
        std::string base = text::decode_lossy(component);
        if (base.empty()) continue;
        if (!seen.insert(base).second) {
            return fail("target '" + name + "': two sources share the base name '" + base +
                        "' — they would overwrite each other in the snapshot. Rename one, or split them into "
                        "separate targets.");
        }
    }
    return {};
}

// The ways one secret is given: the key itself (when not empty), `{key}_file`
// and `{key}_command`. At most one; a file needs a path and a command a
// program.
Status check_secret_ways(const std::string& prefix, const std::string& key, const std::string& inline_value,
                         const SecretSource& source) {
    std::vector<std::string> given;
    if (!inline_value.empty()) given.push_back(key);
    if (source.file) given.push_back(key + "_file");
    if (source.command) given.push_back(key + "_command");
    if (given.size() > 1) {
        return fail(prefix + given[0] + " and " + given[1] + " both give the " + key + " — keep only one of them");
    }
    if (source.file && text::is_blank(*source.file)) return fail(prefix + key + "_file must name a file");
    if (source.command && (source.command->empty() || text::is_blank(source.command->front()))) {
        return fail(prefix + key +
                    "_command must be an array of the program and its arguments, like [\"pass\", \"show\", "
                    "\"backup\"]");
    }
    return {};
}

// The key that gives the secret, for messages: `{key}` itself unless one of
// the other ways is used.
std::string giving_key(const std::string& key, const SecretSource& source) {
    if (source.file) return key + "_file";
    if (source.command) return key + "_command";
    return key;
}

Status check_secrets(const Target& t, const std::string& prefix) {
    if (auto st = check_secret_ways(prefix, "password", t.password, t.password_source); !st) return st;
    if (auto st = check_secret_ways(prefix, "crypt_password", t.crypt_password, t.crypt_password_source); !st)
        return st;
    if (auto st = check_secret_ways(prefix, "crypt_salt", t.crypt_salt, t.crypt_salt_source); !st) return st;
    if (const BackendRow& row = backend_row(t.backend); t.encrypted() && !row.encryption) {
        const auto encrypting = backend_names([](const BackendRow& r) { return r.encryption; });
        return fail(prefix + "destination encryption needs the " + joined_with_or(encrypting) + " backend — the " +
                    std::string(family_name(row.family)) + " backend can't encrypt at rest");
    }
    if (!t.encrypted() && (!t.crypt_salt.empty() || t.crypt_salt_source.given())) {
        return fail(prefix + giving_key("crypt_salt", t.crypt_salt_source) + " is set but crypt_password is empty");
    }
    return {};
}

// A key that only some backends read, what it does, and whether the target
// gives it.
struct BackendOnlyKey {
    BackendKey key;
    std::string_view does;
    bool (*given)(const Target&);
};

// In the order they are checked.
constexpr BackendOnlyKey k_backend_only_keys[] = {
    {BackendKey::KeepAclsXattrs, "chooses what rsync keeps", [](const Target& t) { return !t.keep_acls_xattrs; }},
    {BackendKey::ReuseConnection, "shares an ssh connection", [](const Target& t) { return t.reuse_connection; }},
    {BackendKey::FtpTls, "encrypts an FTP connection", [](const Target& t) { return t.ftp_tls != FtpTls::Off; }},
    {BackendKey::FtpTlsCa, "names the certificate of an FTP server",
     [](const Target& t) { return t.ftp_tls_ca.has_value(); }},
};

// Each of those keys only where the target's backend reads it.
Status check_backend_only_keys(const Target& t, const std::string& prefix) {
    const BackendRow& row = backend_row(t.backend);
    for (const BackendOnlyKey& only : k_backend_only_keys) {
        if (!only.given(t) || row.reads.has(only.key)) continue;
        const auto readers = backend_names([&only](const BackendRow& r) { return r.reads.has(only.key); });
        return fail(prefix + std::string(key_name(only.key)) + " " + std::string(only.does) + " — it applies to " +
                    joined_with_or(readers) + " targets only");
    }
    return {};
}

// A file of certificates to trust only together with TLS.
Status check_ftp_tls(const Target& t, const std::string& prefix) {
    if (!t.ftp_tls_ca) return {};
    if (text::is_blank(*t.ftp_tls_ca)) return fail(prefix + "ftp_tls_ca must name a file");
    if (t.ftp_tls == FtpTls::Off) {
        return fail(prefix + "ftp_tls_ca is set but ftp_tls is off — set ftp_tls = \"explicit\" or \"implicit\"");
    }
    return {};
}

// rclone reads exclude patterns with a meaning of its own; each is rewritten
// into rclone's form with the meaning rsync gives it, and one that has no such
// form is refused rather than handed over meaning something else.
Status check_excludes(const Target& t, const std::string& prefix) {
    if (backend_row(t.backend).family == Family::SshRsync) return {};
    for (const auto& pattern : t.exclude) {
        if (auto why = rclone::exclude_refusal(pattern)) {
            return fail(prefix + "exclude pattern '" + pattern +
                        "' has no rclone form with the meaning it has for rsync (" + std::string(file_name(t.backend)) +
                        " backend): " + *why);
        }
    }
    return {};
}

// Rules 1 to 8 of one target; the name-uniqueness rule needs the whole list.
Status check_target(const Target& t) {
    if (text::is_blank(t.name)) return fail("a target is missing 'name'");
    const std::string name(text::trim(t.name));
    if (!name_allowed(name)) {
        return fail("target name '" + t.name +
                    "' is not allowed: it is used as a folder on the destination, so it must not contain '/', "
                    "'\\' or control characters, and cannot be '.', '..' or 'latest'");
    }
    const std::string prefix = "target '" + name + "': ";
    if (unsafe_argument(t.host))
        return fail(prefix + "host must not start with '-' or contain whitespace/control characters");
    if (unsafe_argument(t.user))
        return fail(prefix + "user must not start with '-' or contain whitespace/control characters");
    if (t.key && !t.key->empty() && unsafe_argument(*t.key)) {
        return fail(prefix + "key path must not start with '-' or contain whitespace/control characters");
    }
    const std::string_view health = text::trim(t.healthcheck);
    if (!health.empty()) {
        if (!health.starts_with("http://") && !health.starts_with("https://")) {
            return fail(prefix + "healthcheck must be an http:// or https:// URL");
        }
        if (text::has_space_or_control(health)) {
            return fail(prefix + "healthcheck URL must not contain whitespace or control characters");
        }
    }
    const std::string_view rate = text::trim(t.bwlimit);
    if (!rate.empty() && !rate_like(rate)) {
        return fail(prefix + "bwlimit must be a rate like 2M or 500K (digits with an optional K/M/G/T suffix)");
    }
    if (!text::is_blank(t.max_age) && !parse_duration(t.max_age)) {
        return fail(prefix + "max_age must be a duration like 26h or 8d (a whole number followed by m, h, d or w)");
    }
    if (t.retention && t.retention->keep_within && !parse_duration(*t.retention->keep_within)) {
        return fail(prefix + "keep_within must be a duration like 2d or 36h (a whole number followed by m, h, d or w)");
    }
    if (auto st = check_backend_only_keys(t, prefix); !st) return st;
    if (auto st = check_ftp_tls(t, prefix); !st) return st;
    if (auto st = check_secrets(t, prefix); !st) return st;
    if (auto st = check_excludes(t, prefix); !st) return st;
    return check_sources(t, name);
}

}  // namespace

Status validate_config(const Config& config) {
    // How often each name occurs, so that long target lists stay linear.
    std::unordered_map<std::string_view, std::size_t> uses;
    for (const auto& t : config.target) ++uses[t.name];
    for (const auto& t : config.target) {
        if (auto st = check_target(t); !st) return st;
        if (uses[t.name] > 1) return fail("multiple targets share the name '" + std::string(text::trim(t.name)) + "'");
    }
    for (const auto& s : config.schedule) {
        if (s.minute > 59 || s.hour > 23 || s.weekday > 6) {
            return fail("schedule '" + s.name + "' has an out-of-range time (minute 0–59, hour 0–23, weekday 0–6)");
        }
    }
    return {};
}

}  // namespace quorvel::config
