/*
 * Drives NetworkManager connections through the nmcli command: argument vectors for the state
 * query, up and down, then runners that start nmcli with its output collected. vpn_is_active turns
 * every failure into false, vpn_up turns one into a single error message, vpn_down ignores all
 * outcomes.
 */
#include "services/vpn.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace quorvel::services {

namespace {
constexpr const char* k_nmcli = "nmcli";

// Only A to Z are folded; every other byte must match exactly, and different lengths fail at once.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

std::vector<std::string> vpn_status_args(const std::string& name) {
    return {"-g", "GENERAL.STATE", "connection", "show", "id", name};
}

std::vector<std::string> vpn_up_args(const std::string& name) {
    return {"connection", "up", "id", name};
}

std::vector<std::string> vpn_down_args(const std::string& name) {
    return {"connection", "down", "id", name};
}

bool is_activated_state(std::string_view nmcli_output) {
    // For example "ACTIVATED\n" trims to "ACTIVATED" and matches, while "activating" does not.
    return ascii_iequals(text::decode_trimmed(nmcli_output), "activated");
}

bool vpn_is_active(const std::string& name) {
    auto r = platform::run({k_nmcli, vpn_status_args(name), {}}, platform::collected());
    // nmcli that cannot start and nmcli that exits with failure both read as an inactive
    // connection, not as an error.
    if (!r || !r->status.success()) return false;
    return is_activated_state(r->out);
}

Status vpn_up(const std::string& name) {
    auto r = platform::run({k_nmcli, vpn_up_args(name), {}}, platform::collected());
    // An error from run means nmcli could not be started at all, unlike the non-zero exit handled
    // next.
    if (!r) return fail("could not run nmcli (is NetworkManager installed?): " + r.error().chain());
    if (!r->status.success()) {
        // One message, nmcli's reason written into it (none when it gave none).
        const std::string reason = text::decode_trimmed(r->err);
        return fail("could not bring up VPN \"" + name + "\"" + (reason.empty() ? "" : ": " + reason));
    }
    return {};
}

void vpn_down(const std::string& name) {
    (void)platform::run({k_nmcli, vpn_down_args(name), {}}, platform::collected());
}

}  // namespace quorvel::services
