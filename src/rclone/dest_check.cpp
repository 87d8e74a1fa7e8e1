#include "rclone/dest_check.hpp"

#include <nlohmann/json.hpp>

#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/parse.hpp"
#include "rclone/rclone.hpp"

namespace quorvel::rclone {

namespace {

// rclone's exit statuses for "directory not found" and "file not found".
constexpr int k_dir_not_found = 3;
constexpr int k_file_not_found = 4;

// Length of the "remote:" or ":backend:" part in front of the path; 0 for a
// local path.
std::size_t remote_prefix_length(std::string_view location) {
    if (location.starts_with('/') || location.starts_with("./")) return 0;
    const std::size_t colon = location.find(':', location.starts_with(':') ? 1 : 0);
    if (colon == std::string_view::npos) return 0;
    if (location.substr(0, colon).find('/') != std::string_view::npos) return 0;
    return colon + 1;
}

// rclone's reason for failing (its error line, not a notice before it).
std::string error_reason(std::string_view err) {
    std::string line = failure_reason(err);
    return line.empty() ? "rclone could not read it" : line;
}

struct Stat {
    enum class Kind { Folder, NotFolder, Missing, Failed };
    Kind kind = Kind::Failed;
    std::string reason;
};

Stat stat_location(const config::Target& target, const std::string& location) {
    auto done = run_rclone({"lsjson", "--stat", location}, rclone_env(target), platform::collected());
    if (!done) return {Stat::Kind::Failed, done.error().chain()};
    const auto code = done->status.code();
    if (code == k_dir_not_found || code == k_file_not_found) return {Stat::Kind::Missing, {}};
    if (!done->status.success()) return {Stat::Kind::Failed, error_reason(done->err)};
    const auto json = nlohmann::json::parse(done->out, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return {Stat::Kind::Failed, "unexpected answer from rclone lsjson"};
    const auto is_dir = json.find("IsDir");
    const bool folder = is_dir != json.end() && is_dir->is_boolean() && is_dir->get<bool>();
    return {folder ? Stat::Kind::Folder : Stat::Kind::NotFolder, {}};
}

}  // namespace

std::optional<std::string> parent_location(std::string_view location) {
    const std::size_t prefix = remote_prefix_length(location);
    std::string_view path = location.substr(prefix);
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        // "remote:name" goes up to "remote:"; a bare relative name has no parent here.
        if (prefix == 0 || path.empty()) return std::nullopt;
        return std::string(location.substr(0, prefix));
    }
    if (slash == 0) {
        if (path.size() == 1) return std::nullopt;  // "/" itself
        return std::string(location.substr(0, prefix)) + "/";
    }
    return std::string(location.substr(0, prefix)) + std::string(path.substr(0, slash));
}

DestinationState inspect_destination(const config::Target& target) {
    using Kind = DestinationState::Kind;
    std::string location = target.encrypted() ? crypt_base(target) : remote_path(target);
    bool missing = false;
    for (;;) {
        const Stat stat = stat_location(target, location);
        if (stat.kind == Stat::Kind::Failed) return {Kind::Unreadable, location, stat.reason};
        if (stat.kind == Stat::Kind::NotFolder) return {Kind::BelowFile, location, {}};
        if (stat.kind == Stat::Kind::Folder) break;
        missing = true;
        auto parent = parent_location(location);
        // Nothing left to walk up to (a relative local path): rclone creates
        // it below the current folder.
        if (!parent) return {Kind::WillBeCreated, location, {}};
        location = std::move(*parent);
    }
    if (missing) return {Kind::WillBeCreated, location, {}};
    auto listed = list_remote(target);
    if (!listed) return {Kind::Unreadable, snapshot_root(target), listed.error().chain()};
    return {Kind::Readable, location, {}};
}

}  // namespace quorvel::rclone
