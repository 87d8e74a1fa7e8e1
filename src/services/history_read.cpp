#include "services/history_read.hpp"

#include <nlohmann/json.hpp>

#include "platform/files.hpp"

namespace quorvel::services {

namespace {

bool text_field(const nlohmann::json& j, const char* key, std::string& out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::optional<LogEntry> parse_entry(std::string_view line) {
    // Not a JSON object: skip the parser's work (and its exception) entirely.
    if (line.empty() || line.front() != '{') return std::nullopt;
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
    return e;
}

std::map<std::string, TargetHistory> summarize_history(std::string_view contents) {
    std::map<std::string, TargetHistory> out;
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string_view::npos) end = contents.size();
        std::string_view line = contents.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;

        auto entry = parse_entry(line);
        if (!entry) continue;
        TargetHistory& t = out[entry->target];
        if (entry->ok && entry->op == "backup") {
            t.last_success = std::move(*entry);
        } else if (!entry->ok) {
            t.last_failure = std::move(*entry);
        }
    }
    return out;
}

Result<std::map<std::string, TargetHistory>> read_history(const std::string& config_path) {
    const std::string path = history_path(config_path);
    if (!platform::path_metadata_readable(path)) return std::map<std::string, TargetHistory>{};
    auto contents = platform::read_file(path);
    if (!contents) return fail(std::move(contents.error()).wrap("could not read history " + path));
    return summarize_history(*contents);
}

}  // namespace quorvel::services
