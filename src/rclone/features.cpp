// What a destination can do, as rclone's `backend features` reports it.
#include <nlohmann/json.hpp>

#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/local_folder.hpp"
#include "rclone/parse.hpp"
#include "rclone/probe.hpp"

namespace quorvel::rclone {

// Gives nothing only when the text is not JSON; JSON that is not an object yields default
// Features, and a field that is missing or of the wrong type keeps its default.
std::optional<Features> parse_features(std::string_view json_text) {
    const auto json = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    Features features;
    if (!json.is_object()) return features;
    if (auto f = json.find("Features"); f != json.end() && f->is_object()) {
        if (auto copy = f->find("Copy"); copy != f->end() && copy->is_boolean()) features.copy = copy->get<bool>();
        if (auto move = f->find("DirMove"); move != f->end() && move->is_boolean())
            features.dir_move = move->get<bool>();
    }
    if (auto p = json.find("Precision"); p != json.end() && p->is_number()) features.precision_ns = p->get<double>();
    if (auto h = json.find("Hashes"); h != json.end() && h->is_array()) {
        for (const auto& hash : *h)
            if (hash.is_string()) features.hashes.push_back(hash.get<std::string>());
    }
    return features;
}

// True with any hash type, or with a known modification time precision above zero and below
// k_mod_time_not_supported_ns; an unknown precision counts as false.
bool tells_changes_apart(const Features& features) {
    if (!features.hashes.empty()) return true;
    return features.precision_ns && *features.precision_ns > 0 && *features.precision_ns < k_mod_time_not_supported_ns;
}

// Unknown features (nothing) mean false, as does a destination without server-side copy.
bool reuses_previous(const std::optional<Features>& features) {
    return features && features->copy && tells_changes_apart(*features);
}

// Like reuses_previous, but needs directory move instead of copy.
bool resumes_interrupted(const std::optional<Features>& features) {
    return features && features->dir_move && tells_changes_apart(*features);
}

// A failed start or a non-zero exit gives nothing, the same as unknown features, which
// choose_check_mode answers with a content comparison.
std::optional<Features> probe_features(const std::string& remote, const platform::EnvAdditions& env) {
    auto done = run_rclone({"backend", "features", remote}, env, platform::collected());
    if (!done || !done->status.success()) return std::nullopt;
    return parse_features(done->out);
}

std::optional<Features> destination_features(const config::Target& target) {
    // A destination in a local folder runs no rclone for its features.
    if (stored_in_local_folder(target)) return target.encrypted() ? crypt_over_local_features() : local_features();
    return probe_features(feature_remote(target), rclone_env(target));
}

bool supports_server_copy(const config::Target& target) {
    return reuses_previous(destination_features(target));
}

}  // namespace quorvel::rclone
