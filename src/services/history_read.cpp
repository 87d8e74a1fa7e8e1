#include "services/history_read.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

#include "platform/files.hpp"
#include "platform/local_time.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"

namespace quorvel::services {

namespace {

bool text_field(const nlohmann::json& j, const char* key, std::string& out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool literal(std::string_view line, std::size_t& pos, std::string_view text) {
    if (pos > line.size() || line.substr(pos, text.size()) != text) return false;
    pos += text.size();
    return true;
}

// A JSON string at `pos` without \u escapes (those go to the full parser).
bool json_string(std::string_view line, std::size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        switch (line[pos++]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return false;
        }
    }
    return false;
}

// Past a JSON string at `pos`, without copying it.
bool skip_json_string(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (c == '\\') ++pos;
    }
    return false;
}

// The end of a compact line after "detail": the optional "utc_offset" and
// "duration_ms" keys, then the closing brace. A partial backup's keys are
// not read here (the general parser takes such lines).
bool compact_tail(std::string_view line, std::size_t& pos, LogEntry* entry) {
    std::string offset;
    if (literal(line, pos, R"(,"utc_offset":)")) {
        if (!json_string(line, pos, offset) || !platform::parse_utc_offset(offset)) return false;
        if (entry) entry->utc_offset = offset;
    }
    if (literal(line, pos, R"(,"duration_ms":)")) {
        std::uint64_t ms = 0;
        const char* const begin = line.data() + pos;
        const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), ms);
        if (ec != std::errc{} || end == begin || *begin == '-') return false;
        pos += static_cast<std::size_t>(end - begin);
        if (entry) entry->duration = std::chrono::milliseconds(ms);
    }
    return literal(line, pos, "}") && pos == line.size();
}

// The compact form this program writes, keys in their order. Reading it
// directly is many times faster than the general parser, which matters for
// long histories; any other form of the same object goes to that parser.
std::optional<LogEntry> compact_entry(std::string_view line) {
    if (!text::is_valid_utf8(line)) return std::nullopt;
    LogEntry e;
    std::size_t pos = 0;
    if (!literal(line, pos, R"({"time":)") || !json_string(line, pos, e.time) || !literal(line, pos, R"(,"op":)") ||
        !json_string(line, pos, e.op) || !literal(line, pos, R"(,"target":)") || !json_string(line, pos, e.target) ||
        !literal(line, pos, R"(,"ok":)")) {
        return std::nullopt;
    }
    if (literal(line, pos, "true")) {
        e.ok = true;
    } else if (!literal(line, pos, "false")) {
        return std::nullopt;
    }
    if (!literal(line, pos, R"(,"detail":)") || !json_string(line, pos, e.detail) || !compact_tail(line, pos, &e)) {
        return std::nullopt;
    }
    return e;
}

// The operation, target and outcome of a line in the form the program
// writes (compact, keys in their order, a 19-character time); false for any
// other form, which the full JSON reader then takes.
bool compact_key_fields(std::string_view line, std::string& op, std::string& target, bool& ok) {
    std::size_t pos = 0;
    if (!literal(line, pos, R"({"time":")")) return false;
    pos += 19;  // "YYYY-MM-DD HH:MM:SS"
    if (!literal(line, pos, R"(","op":)") || !json_string(line, pos, op)) return false;
    if (!literal(line, pos, R"(,"target":)") || !json_string(line, pos, target)) return false;
    if (!literal(line, pos, R"(,"ok":)")) return false;
    ok = literal(line, pos, "true");
    if (!ok && !literal(line, pos, "false")) return false;
    return literal(line, pos, R"(,"detail":)") && skip_json_string(line, pos) && compact_tail(line, pos, nullptr);
}

// The key fields of one line: the compact form read directly, any other
// form (a partial backup's among them) through the JSON reader; false for a
// line that is no entry.
bool key_fields(std::string_view line, std::string& op, std::string& target, bool& ok, bool& partial) {
    partial = false;
    if (compact_key_fields(line, op, target, ok)) return true;
    const std::optional<LogEntry> entry = parse_entry(line);
    if (!entry) return false;
    op = entry->op;
    target = entry->target;
    ok = entry->ok;
    partial = entry->partial.has_value();
    return true;
}

// The partial backup's keys; nothing unless all three are there with their
// types.
std::optional<PartialBackup> partial_fields(const nlohmann::json& j) {
    PartialBackup p;
    const auto count = j.find("unreadable");
    const auto files = j.find("unreadable_files");
    if (!text_field(j, "snapshot", p.snapshot) || count == j.end() || !count->is_number_unsigned() ||
        files == j.end() || !files->is_array())
        return std::nullopt;
    p.unreadable = count->get<std::uint64_t>();
    for (const auto& f : *files) {
        if (!f.is_string()) return std::nullopt;
        p.files.push_back(f.get<std::string>());
    }
    return p;
}

// The lines kept for one target, read in full.
TargetHistory read_kept_lines(std::string_view success, std::string_view failure, std::string_view partial) {
    TargetHistory t;
    if (!success.empty()) t.last_success = parse_entry(success);
    if (!failure.empty()) t.last_failure = parse_entry(failure);
    if (!partial.empty()) t.last_partial = parse_entry(partial);
    return t;
}

}  // namespace

std::optional<LogEntry> parse_entry(std::string_view line) {
    // Not a JSON object: skip the parser's work (and its exception) entirely.
    if (line.empty() || line.front() != '{') return std::nullopt;
    if (auto e = compact_entry(line)) return e;
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    LogEntry e;
    const auto ok = j.find("ok");
    if (ok == j.end() || !ok->is_boolean()) return std::nullopt;
    e.ok = ok->get<bool>();
    if (!text_field(j, "time", e.time) || !text_field(j, "op", e.op) || !text_field(j, "target", e.target) ||
        !text_field(j, "detail", e.detail)) {
        return std::nullopt;
    }
    e.partial = partial_fields(j);
    if (std::string offset; text_field(j, "utc_offset", offset) && platform::parse_utc_offset(offset))
        e.utc_offset = offset;
    if (const auto ms = j.find("duration_ms"); ms != j.end() && ms->is_number_unsigned())
        e.duration = std::chrono::milliseconds(ms->get<std::uint64_t>());
    return e;
}

std::map<std::string, TargetHistory> summarize_history(std::string_view contents, std::size_t* damaged) {
    // First only the target, the operation and the outcome of each line, and
    // where the newest success and failure of each target are; the two lines
    // kept per target are read in full at the end.
    struct Newest {
        std::string_view success;
        std::string_view failure;
        std::string_view partial;
        std::size_t backups = 0;
    };
    std::map<std::string, Newest, std::less<>> newest;
    std::string op, target;
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string_view::npos) end = contents.size();
        std::string_view line = contents.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;

        if (line.empty()) continue;
        // A line cut short by an older writer has the next entry glued to
        // its end: that entry is still read. The text `{"time":` cannot
        // stand inside a JSON string (its quotes would be escaped), so
        // anywhere but at the start it begins a glued entry.
        const std::size_t glued = line.rfind(R"({"time":)");
        const bool cut = glued != std::string_view::npos && glued > 0;
        if (cut) line = line.substr(glued);
        bool ok = false;
        bool partial = false;
        const bool entry = key_fields(line, op, target, ok, partial);
        if (damaged && (cut || !entry)) ++*damaged;
        if (!entry) continue;
        auto it = newest.find(std::string_view(target));
        if (it == newest.end()) it = newest.emplace(target, Newest{}).first;
        if (ok && op == "backup") {
            it->second.success = line;
            ++it->second.backups;
            it->second.partial = {};
        } else if (partial && op == "backup") {
            it->second.partial = line;
        } else if (!ok && (op == "backup" || op == "prune")) {
            // A failed restore says nothing about the target's backups.
            it->second.failure = line;
        }
    }

    std::map<std::string, TargetHistory> out;
    for (const auto& [name, lines] : newest) {
        TargetHistory& kept =
            out.emplace(name, read_kept_lines(lines.success, lines.failure, lines.partial)).first->second;
        kept.backups = lines.backups;
    }
    return out;
}

std::string damaged_lines_warning(const std::string& history_file, std::size_t damaged) {
    return "  warning: skipped " + std::to_string(damaged) + " damaged line(s) of the history " + history_file;
}

std::optional<std::string> snapshot_of(const std::string& detail) {
    constexpr std::string_view k_prefix = "snapshot ";
    if (!detail.starts_with(k_prefix) || detail.size() == k_prefix.size()) return std::nullopt;
    return detail.substr(k_prefix.size());
}

Result<std::map<std::string, TargetHistory>> read_history(const std::string& config_path) {
    const std::string path = history_path(config_path);
    if (!platform::path_metadata_readable(path)) return std::map<std::string, TargetHistory>{};
    auto contents = platform::read_file(path);
    if (!contents) return fail(std::move(contents.error()).wrap("could not read history " + path));
    std::size_t damaged = 0;
    auto summary = summarize_history(*contents, &damaged);
    // Once per command, however often it reads the history.
    static bool warned = false;
    if (damaged > 0 && !warned) {
        warned = true;
        out::err_line(damaged_lines_warning(path, damaged));
    }
    return summary;
}

std::optional<std::string> recorded_snapshot(const std::string& config_path, const std::string& target) {
    auto history = read_history(config_path);
    if (!history) return std::nullopt;
    const auto seen = history->find(target);
    if (seen == history->end()) return std::nullopt;
    const std::optional<LogEntry>& success = seen->second.last_success;
    if (!success) return std::nullopt;
    return snapshot_of(success->detail);
}

}  // namespace quorvel::services
