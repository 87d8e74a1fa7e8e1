// Maps TOML text onto the configuration records.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "config/backends.hpp"
#include "config/config.hpp"
#include "config/escaped.hpp"
#include "config/syntax_check.hpp"
#include "config/toml.hpp"
#include "config/unknown_keys.hpp"
#include "platform/private_folder.hpp"
#include "platform/text.hpp"

namespace quorvel::config {

namespace {

// A mapping error and where in the document it lies.
struct Fault {
    std::string message;
    toml::source_position where;
    std::string hint = {};  // what to write instead, after the position
};

template <class T>
using Mapped = std::expected<T, Fault>;

std::string at_position(std::string message, std::size_t line, std::size_t column) {
    return fmt::format("{} at line {}, column {}", message, line, column);
}

Error to_error(Fault f) {
    std::string text = at_position(std::move(f.message), f.where.line, f.where.column);
    if (!f.hint.empty()) text += " — " + f.hint;
    return Error(std::move(text));
}

// A text value as an error message shows it: quoted and escaped.
std::string quoted(std::string_view s) {
    return "\"" + escaped(s) + "\"";
}

// What was found, in the words of the "invalid type" message.
std::string found_text(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::string:
            return "string " + quoted(n.as_string()->get());
        case toml::node_type::integer:
            return fmt::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point: {
            // Shown as a floating-point number even when it is whole ("1.0").
            std::string v = fmt::format("{}", n.as_floating_point()->get());
            if (v.find_first_of(".eEn") == std::string::npos) v += ".0";
            return fmt::format("floating point `{}`", v);
        }
        case toml::node_type::boolean:
            return fmt::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::array:
            return "sequence";
        case toml::node_type::table:
            return "map";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: {
            std::ostringstream os;
            n.visit([&os](const auto& v) { os << v; });
            const char* kind = n.is_date() ? "date" : n.is_time() ? "time" : "datetime";
            return fmt::format("{} `{}`", kind, os.str());
        }
        case toml::node_type::none:
            break;
    }
    return "value";
}

Fault invalid_type(const toml::node& n, std::string_view expected) {
    return {fmt::format("invalid type: {}, expected {}", found_text(n), expected), n.source().begin};
}

// The same, with what to write instead: a value of the right kind written
// the wrong way (in quotes, or without them) is the usual slip.
Fault invalid_type(const toml::node& n, std::string_view expected, std::string_view key) {
    Fault f = invalid_type(n, expected);
    if (key.empty()) return f;  // an element of a list: its key says nothing about it
    std::string hint;
    if (expected.starts_with('u') && n.is_string()) {
        hint = fmt::format("`{}` takes a whole number, written without quotes", key);
    } else if (expected == "a boolean" && n.is_string()) {
        hint = fmt::format("`{}` takes true or false, written without quotes", key);
    } else if (expected == "a sequence" && n.is_string() && key.ends_with("_command")) {
        hint = fmt::format("`{}` takes the program and each argument as a list: [\"program\", \"argument\", …]", key);
    } else if (expected == "a sequence" && n.is_string()) {
        hint = fmt::format("`{}` takes a list: {} = [{}]", key, key, quoted(n.as_string()->get()));
    } else if (expected == "a string" && (n.is_integer() || n.is_floating_point() || n.is_boolean())) {
        hint = fmt::format("`{}` takes text, written in quotes", key);
    }
    f.hint = std::move(hint);
    return f;
}

// "one of `ssh`, `rclone`, `ftp`": the backends of the table.
std::string backend_variants() {
    std::vector<std::string> names;
    for (const auto& name : backend_names()) names.push_back("`" + name + "`");
    return fmt::format("one of {}", fmt::join(names, ", "));
}

constexpr std::string_view k_frequency_variants = "one of `hourly`, `daily`, `weekly`";
constexpr std::string_view k_ftp_tls_variants = "one of `off`, `explicit`, `implicit`";

// Reads the listed keys of one table; keys it is not asked about are ignored.
// Every key it is asked about counts as known, present or not, and the keys of
// the table that nobody asked about are reported as unknown: a mapping
// function asks for each key of its table on every call, so that a key added
// to the mapping is known without being listed anywhere else.
class TableReader {
public:
    explicit TableReader(const toml::table& table) : table_(table) {}

    [[nodiscard]] const toml::node* find(std::string_view key) const {
        if (std::find(asked_.begin(), asked_.end(), key) == asked_.end()) asked_.emplace_back(key);
        return table_.get(key);
    }

    // The keys of the table that were not asked about; where names the table
    // in the warning. Called once the table is mapped.
    void note_unknown_keys(const std::string& where, std::vector<UnknownKey>& out) const {
        for (const auto& [key, value] : table_) {
            const std::string_view name = key.str();
            if (std::find(asked_.begin(), asked_.end(), name) != asked_.end()) continue;
            out.push_back({std::string(name), where, key.source().begin.line, closest_key(name, asked_)});
        }
    }

    [[nodiscard]] Fault missing(std::string_view key) const {
        return {fmt::format("missing field `{}`", key), table_.source().begin};
    }

    [[nodiscard]] Mapped<std::string> required_text(std::string_view key) const {
        const auto* n = find(key);
        if (!n) return std::unexpected(missing(key));
        return text_of(*n, key);
    }

    [[nodiscard]] Mapped<std::string> text_or(std::string_view key, std::string fallback = {}) const {
        const auto* n = find(key);
        if (!n) return fallback;
        return text_of(*n, key);
    }

    [[nodiscard]] Mapped<std::optional<std::string>> optional_text(std::string_view key) const {
        const auto* n = find(key);
        if (!n) return std::optional<std::string>{};
        return text_of(*n, key);
    }

    [[nodiscard]] Mapped<std::optional<bool>> optional_flag(std::string_view key) const {
        const auto* n = find(key);
        if (!n) return std::optional<bool>{};
        if (const auto* b = n->as_boolean()) return std::optional<bool>{b->get()};
        return std::unexpected(invalid_type(*n, "a boolean", key));
    }

    [[nodiscard]] Mapped<bool> flag_or(std::string_view key, bool fallback) const {
        auto v = optional_flag(key);
        if (!v) return std::unexpected(std::move(v.error()));
        return v->value_or(fallback);
    }

    // An unsigned integer of type U; type_name as in the messages ("u16").
    template <class U>
    [[nodiscard]] Mapped<U> number_or(std::string_view key, U fallback, std::string_view type_name) const {
        const auto* n = find(key);
        if (!n) return fallback;
        const auto* i = n->as_integer();
        if (!i) return std::unexpected(invalid_type(*n, type_name, key));
        const std::int64_t v = i->get();
        if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<U>::max()) {
            return std::unexpected(
                Fault{fmt::format("invalid value: integer `{}`, expected {}", v, type_name), n->source().begin});
        }
        return static_cast<U>(v);
    }

    [[nodiscard]] Mapped<std::vector<std::string>> texts(std::string_view key, bool required) const {
        const auto* n = find(key);
        if (!n) {
            if (required) return std::unexpected(missing(key));
            return std::vector<std::string>{};
        }
        const auto* arr = n->as_array();
        if (!arr) return std::unexpected(invalid_type(*n, "a sequence", key));
        std::vector<std::string> out;
        out.reserve(arr->size());
        for (const auto& element : *arr) {
            auto t = text_of(element);
            if (!t) return std::unexpected(std::move(t.error()));
            out.push_back(std::move(*t));
        }
        return out;
    }

    // An array of texts that may be absent (absent and empty differ).
    [[nodiscard]] Mapped<std::optional<std::vector<std::string>>> optional_texts(std::string_view key) const {
        if (!find(key)) return std::optional<std::vector<std::string>>{};
        auto v = texts(key, true);
        if (!v) return std::unexpected(std::move(v.error()));
        return std::optional<std::vector<std::string>>{std::move(*v)};
    }

    // The tables of an array of tables; what_each names one ("struct Target").
    [[nodiscard]] Mapped<std::vector<const toml::table*>> tables(std::string_view key,
                                                                 std::string_view what_each) const {
        std::vector<const toml::table*> out;
        const auto* n = find(key);
        if (!n) return out;
        const auto* arr = n->as_array();
        if (!arr) return std::unexpected(invalid_type(*n, "a sequence"));
        for (const auto& element : *arr) {
            const auto* t = element.as_table();
            if (!t) return std::unexpected(invalid_type(element, what_each));
            out.push_back(t);
        }
        return out;
    }

private:
    const toml::table& table_;
    mutable std::vector<std::string> asked_;

    static Mapped<std::string> text_of(const toml::node& n, std::string_view key = {}) {
        if (const auto* s = n.as_string()) return s->get();
        return std::unexpected(invalid_type(n, "a string", key));
    }
};

// The early returns of the mapping functions: assign or hand the fault up.
#define QV_TRY(target, expr)                                                \
    do {                                                                    \
        auto qv_value = (expr);                                             \
        if (!qv_value) return std::unexpected(std::move(qv_value.error())); \
        (target) = std::move(*qv_value);                                    \
    } while (false)

Mapped<Backend> backend_of(const TableReader& r) {
    const auto* n = r.find("backend");
    if (!n) return k_default_backend;
    const auto* s = n->as_string();
    if (!s) return std::unexpected(invalid_type(*n, backend_variants()));
    const std::string& v = s->get();
    if (const auto backend = backend_named(v)) return *backend;
    return std::unexpected(
        Fault{fmt::format("unknown variant `{}`, expected {}", v, backend_variants()), n->source().begin});
}

Mapped<FtpTls> ftp_tls_of(const TableReader& r) {
    const auto* n = r.find("ftp_tls");
    if (!n) return FtpTls::Off;
    const auto* s = n->as_string();
    if (!s) return std::unexpected(invalid_type(*n, k_ftp_tls_variants));
    const std::string& v = s->get();
    if (const auto mode = ftp_tls_named(v)) return *mode;
    return std::unexpected(
        Fault{fmt::format("unknown variant `{}`, expected {}", v, k_ftp_tls_variants), n->source().begin});
}

Mapped<Frequency> frequency_of(const TableReader& r) {
    const auto* n = r.find("frequency");
    if (!n) return std::unexpected(r.missing("frequency"));
    const auto* s = n->as_string();
    if (!s) return std::unexpected(invalid_type(*n, k_frequency_variants));
    const std::string& v = s->get();
    if (v == "hourly") return Frequency::Hourly;
    if (v == "daily") return Frequency::Daily;
    if (v == "weekly") return Frequency::Weekly;
    return std::unexpected(
        Fault{fmt::format("unknown variant `{}`, expected {}", v, k_frequency_variants), n->source().begin});
}

Mapped<Retention> retention_of(const toml::table& table, const std::string& target_name,
                               std::vector<UnknownKey>& unknown) {
    const TableReader r(table);
    Retention out;
    QV_TRY(out.keep_last, r.number_or<std::uint32_t>("keep_last", 0, "u32"));
    QV_TRY(out.keep_daily, r.number_or<std::uint32_t>("keep_daily", 0, "u32"));
    QV_TRY(out.keep_weekly, r.number_or<std::uint32_t>("keep_weekly", 0, "u32"));
    QV_TRY(out.keep_monthly, r.number_or<std::uint32_t>("keep_monthly", 0, "u32"));
    QV_TRY(out.keep_within, r.optional_text("keep_within"));
    r.note_unknown_keys("in [target.retention] of " + target_name, unknown);
    return out;
}

// The file and command keys of one secret (name_file, name_command).
Mapped<SecretSource> secret_source_of(const TableReader& r, std::string_view name) {
    SecretSource out;
    QV_TRY(out.file, r.optional_text(fmt::format("{}_file", name)));
    QV_TRY(out.command, r.optional_texts(fmt::format("{}_command", name)));
    return out;
}

// How a warning names a target or a schedule: its name trimmed and escaped.
std::string shown_name(std::string_view name) {
    return "'" + escaped(text::trim(name)) + "'";
}

// A target is mapped in parts, each filling its own fields: one long function
// with every field of a target in it costs the static analysis many minutes.

// Where the backup goes and how to log in there.
Mapped<void> map_connection(const TableReader& r, Target& t) {
    QV_TRY(t.host, r.required_text("host"));
    QV_TRY(t.user, r.text_or("user"));
    QV_TRY(t.port, r.number_or<std::uint16_t>("port", 22, "u16"));
    QV_TRY(t.key, r.optional_text("key"));
    QV_TRY(t.password, r.text_or("password"));
    QV_TRY(t.password_source, secret_source_of(r, "password"));
    QV_TRY(t.strict_host_key, r.flag_or("strict_host_key", false));
    // Sharing saves a login per remote step; it is on for ssh targets
    // wherever the ssh client can do it.
    QV_TRY(t.reuse_connection,
           r.flag_or("reuse_connection", t.backend == Backend::Ssh && platform::can_share_ssh_connections()));
    QV_TRY(t.keep_acls_xattrs, r.flag_or("keep_acls_xattrs", true));
    QV_TRY(t.ftp_tls, ftp_tls_of(r));
    QV_TRY(t.ftp_tls_ca, r.optional_text("ftp_tls_ca"));
    QV_TRY(t.dest, r.required_text("dest"));
    return {};
}

// What is backed up, and what runs around the backup.
Mapped<void> map_contents(const TableReader& r, Target& t) {
    QV_TRY(t.sources, r.texts("sources", true));
    QV_TRY(t.exclude, r.texts("exclude", false));
    QV_TRY(t.allow_empty_sources, r.flag_or("allow_empty_sources", false));
    QV_TRY(t.vpn, r.text_or("vpn"));
    QV_TRY(t.healthcheck, r.text_or("healthcheck"));
    QV_TRY(t.bwlimit, r.text_or("bwlimit"));
    return {};
}

// The secrets of encryption at rest.
Mapped<void> map_encryption(const TableReader& r, Target& t) {
    QV_TRY(t.crypt_password, r.text_or("crypt_password"));
    QV_TRY(t.crypt_salt, r.text_or("crypt_salt"));
    QV_TRY(t.crypt_password_source, secret_source_of(r, "crypt_password"));
    QV_TRY(t.crypt_salt_source, secret_source_of(r, "crypt_salt"));
    return {};
}

Mapped<Target> target_of(const toml::table& table, std::vector<UnknownKey>& unknown) {
    const TableReader r(table);
    Target t;
    QV_TRY(t.name, r.required_text("name"));
    QV_TRY(t.backend, backend_of(r));
    for (const auto map_part : {map_connection, map_contents, map_encryption}) {
        if (auto mapped = map_part(r, t); !mapped) return std::unexpected(std::move(mapped.error()));
    }
    if (const auto* n = r.find("retention")) {
        const auto* rt = n->as_table();
        if (!rt) return std::unexpected(invalid_type(*n, "struct Retention"));
        QV_TRY(t.retention, retention_of(*rt, shown_name(t.name), unknown));
    }
    QV_TRY(t.max_age, r.text_or("max_age"));
    r.note_unknown_keys("in [[target]] " + shown_name(t.name), unknown);
    return t;
}

Mapped<Schedule> schedule_of(const toml::table& table, std::vector<UnknownKey>& unknown) {
    const TableReader r(table);
    Schedule s;
    QV_TRY(s.name, r.required_text("name"));
    QV_TRY(s.target, r.required_text("target"));
    QV_TRY(s.frequency, frequency_of(r));
    QV_TRY(s.minute, r.number_or<std::uint8_t>("minute", 0, "u8"));
    QV_TRY(s.hour, r.number_or<std::uint8_t>("hour", 0, "u8"));
    QV_TRY(s.weekday, r.number_or<std::uint8_t>("weekday", 0, "u8"));
    QV_TRY(s.enabled, r.flag_or("enabled", true));
    r.note_unknown_keys("in [[schedule]] " + shown_name(s.name), unknown);
    return s;
}

Mapped<Config> config_of(const toml::table& root, std::vector<UnknownKey>& unknown) {
    const TableReader r(root);
    Config c;
    QV_TRY(c.notify, r.optional_flag("notify"));
    std::vector<const toml::table*> targets;
    QV_TRY(targets, r.tables("target", "struct Target"));
    for (const auto* t : targets) {
        Target target;
        QV_TRY(target, target_of(*t, unknown));
        c.target.push_back(std::move(target));
    }
    std::vector<const toml::table*> schedules;
    QV_TRY(schedules, r.tables("schedule", "struct Schedule"));
    for (const auto* s : schedules) {
        Schedule schedule;
        QV_TRY(schedule, schedule_of(*s, unknown));
        c.schedule.push_back(std::move(schedule));
    }
    r.note_unknown_keys("at the top level", unknown);
    return c;
}

#undef QV_TRY

}  // namespace

Result<ParsedConfig> parse_config_noting_unknown_keys(std::string_view toml_text) {
    auto checked = check_toml_syntax(toml_text);
    if (!checked)
        return fail(at_position(std::move(checked.error().message), checked.error().line, checked.error().column));
    const std::optional<std::string>& rewritten = *checked;
    toml::parse_result parsed = toml::parse(rewritten ? std::string_view(*rewritten) : toml_text);
    if (!parsed) {
        const auto& e = parsed.error();
        return fail(at_position(std::string(e.description()), e.source().begin.line, e.source().begin.column));
    }
    ParsedConfig out;
    auto mapped = config_of(parsed.table(), out.unknown_keys);
    if (!mapped) return fail(to_error(std::move(mapped.error())));
    out.config = std::move(*mapped);
    // The tables are visited in the reader's key order; the warnings follow the file.
    std::stable_sort(out.unknown_keys.begin(), out.unknown_keys.end(),
                     [](const UnknownKey& a, const UnknownKey& b) { return a.line < b.line; });
    return out;
}

Result<Config> parse_config(std::string_view toml_text) {
    auto parsed = parse_config_noting_unknown_keys(toml_text);
    if (!parsed) return fail(std::move(parsed.error()));
    return std::move(parsed->config);
}

}  // namespace quorvel::config
