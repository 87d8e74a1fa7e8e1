/*
 * Turns a loaded configuration, or the ad-hoc flags of `run`, into the targets a command works on.
 * select_targets returns references into config.target: either every target, or the one
 * find_target finds, with no_target_error giving a close-name suggestion when the name is unknown.
 * adhoc_config builds a one-target Config from the flags. It lowers and trims the backend name,
 * takes secrets from the flags or the environment, trims the text flags and checks the required
 * ones. It then runs config::validate_config on the result.
 */
#include "main/select.hpp"

#include <fmt/format.h>

#include <string_view>

#include "config/backends.hpp"
#include "config/config.hpp"
#include "config/unknown_keys.hpp"
#include "platform/environment.hpp"
#include "platform/lowercase.hpp"
#include "platform/text.hpp"

namespace quorvel {

// Linear, case-sensitive search; with duplicate names the first one wins, and the pointer aims
// into config.target.
const config::Target* find_target(const config::Config& config, const std::string& name) {
    for (const auto& t : config.target) {
        if (t.name == name) return &t;
    }
    return nullptr;
}

Error no_target_error(const config::Config& config, const std::string& name) {
    std::string message = "no target named '" + name + "'";
    // With no targets there is nothing to suggest or list, so the bare message is returned.
    if (config.target.empty()) return Error(message);
    std::vector<std::string> names;
    names.reserve(config.target.size());
    for (const auto& t : config.target) names.push_back(t.name);
    // The suggestion is added only when closest_key offers one, while the list of names follows in
    // either case: if closest_key picks 'home' for 'hme', the text reads "no target named 'hme' —
    // did you mean 'home'? (targets: home, work)".
    if (const auto closest = config::closest_key(name, names)) message += " — did you mean '" + *closest + "'?";
    return Error(fmt::format("{} (targets: {})", message, fmt::join(names, ", ")));
}

// The result is never empty: no targets is an error, a name yields exactly one reference, and no
// name yields all of them.
Result<std::vector<TargetRef>> select_targets(const config::Config& config, const std::optional<std::string>& name) {
    if (config.target.empty()) {
        return fail("the config has no targets — add a [[target]] block, or use the ad-hoc flags (quorvel run --help)");
    }
    std::vector<TargetRef> out;
    if (name) {
        const auto* t = find_target(config, *name);
        if (!t) return fail(no_target_error(config, *name));
        out.emplace_back(*t);
        return out;
    }
    for (const auto& t : config.target) out.emplace_back(t);
    return out;
}

// Only presence is tested, so even an empty --host value makes the run ad-hoc.
bool is_adhoc_run(const cli::Run& run) {
    return run.adhoc.host.has_value() || run.adhoc.dest.has_value() || !run.adhoc.sources.empty();
}

namespace {

// An absent flag and a flag of only white space both give an empty string.
std::string trimmed(const std::optional<std::string>& value) {
    return value ? std::string(text::trim(*value)) : std::string();
}

// The flag's value as typed when given (even empty), else the environment
// variable when it is set and valid Unicode, else empty.
std::string secret(const std::optional<std::string>& flag, const char* variable) {
    if (flag) return *flag;
    return platform::get_env_text(variable).value_or(std::string());
}

// The given name when not blank; else the host up to its first "." or ":";
// else "adhoc".
std::string adhoc_name(const std::optional<std::string>& name, const std::string& host) {
    std::string given = trimmed(name);
    if (!given.empty()) return given;
    // find_first_of gives npos when neither character occurs, and substr then keeps the whole
    // host: "nas.local:22" gives "nas", while ":22" gives an empty string and falls through to
    // "adhoc".
    std::string from_host = host.substr(0, host.find_first_of(".:"));
    if (!from_host.empty()) return from_host;
    return "adhoc";
}

// "--host is required for the ssh/ftp backend": each key the backend needs,
// named with every backend that needs it.
Status required_flags_given(const config::BackendRow& backend, const config::Target& t) {
    using config::BackendKey;
    for (const auto& [key, value] : {std::pair{BackendKey::Host, &t.host}, std::pair{BackendKey::User, &t.user}}) {
        // A key is reported only when this backend requires it and its trimmed field is empty; the
        // first such key returns, so one missing flag is named per attempt.
        if (!backend.required.has(key) || !value->empty()) continue;
        const auto needing = config::backend_names([key](const config::BackendRow& r) { return r.required.has(key); });
        return fail(fmt::format("--{} is required for the {} backend", config::key_name(key), fmt::join(needing, "/")));
    }
    return {};
}

}  // namespace

Result<config::Config> adhoc_config(const cli::Run& run) {
    const cli::AdHoc& a = run.adhoc;
    // --target belongs to configured runs, so mixing it with ad-hoc flags is refused before any
    // other flag is looked at.
    if (run.target) {
        return fail(
            "--target names a target from the config; it can't be combined with the ad-hoc --host/--dest/--source "
            "flags");
    }

    // The flag is forgiving where the file is not: surrounding white space
    // and capitals are ignored.
    const std::string backend_text = text::to_lower(text::trim(a.backend));
    const std::optional<config::Backend> named = config::backend_named(backend_text);
    // The message echoes the lowered, trimmed text and lists the valid backend names joined by
    // joined_with_or.
    if (!named) {
        return fail("unknown --backend '" + backend_text + "' — use " +
                    config::joined_with_or(config::backend_names()));
    }
    const config::BackendRow& backend = config::backend_row(*named);

    config::Target t;
    // Secrets are kept as typed, not trimmed, so a password keeps any leading or trailing white
    // space.
    t.password = secret(a.password, "QUORVEL_PASSWORD");
    t.crypt_password = secret(a.crypt_password, "QUORVEL_CRYPT_PASSWORD");
    t.host = trimmed(a.host);
    // The name is derived from the trimmed host, so host must be set first.
    t.name = adhoc_name(a.name, t.host);
    // Blank sources are dropped rather than rejected; the check below fails only when every source
    // was blank.
    for (const auto& s : a.sources) {
        const std::string_view source = text::trim(s);
        if (!source.empty()) t.sources.emplace_back(source);
    }
    t.dest = trimmed(a.dest);
    t.user = trimmed(a.user);

    // dest and sources are checked before the backend's keys, so a run missing both --dest and
    // --host reports --dest.
    if (t.dest.empty()) return fail("ad-hoc run needs --dest");
    if (t.sources.empty()) return fail("ad-hoc run needs at least one --source");
    if (auto given = required_flags_given(backend, t); !given) return fail(std::move(given.error()));

    t.backend = backend.backend;
    t.port = a.port;
    // key is set only when non-blank; an empty --key leaves t.key as default-constructed.
    if (std::string key = trimmed(a.key); !key.empty()) t.key = std::move(key);
    t.strict_host_key = a.strict_host_key;
    t.exclude = a.excludes;
    t.bwlimit = trimmed(a.bwlimit);
    // The salt is taken as typed, not trimmed, and an absent one becomes empty.
    t.crypt_salt = a.crypt_salt.value_or(std::string());

    config::Config cfg;
    cfg.target.push_back(std::move(t));
    // The one-target config goes through config::validate_config for the checks not made above.
    if (auto valid = config::validate_config(cfg); !valid) return fail(std::move(valid.error()));
    return cfg;
}

}  // namespace quorvel
