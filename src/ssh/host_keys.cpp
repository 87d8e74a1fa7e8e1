/*
 * Watches the known-hosts file that ssh writes to. before_contact runs ssh -G, takes the file and
 * the recording name from its output, and keeps the file's text. after_contact rereads that file
 * and, when the text changed, runs ssh-keygen -l -F for the name. It then reports the entries
 * whose lines were not present before. The calls must come in that order, and the watch warns at
 * most once.
 */
#include "ssh/host_keys.hpp"

#include <fmt/format.h>

#include <charconv>
#include <unordered_set>

#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::ssh {

namespace {

// The lines of a text ("\n"-separated, a last line without one included).
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    // Trailing "\n" adds no empty last line: "a\nb\n" gives "a", "b", and an empty text gives
    // none.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The file ssh writes a learnt key to: the first of the setting's files. A
// path holding a space cannot be told from two paths, so the first text up
// to a space (or the end) that names an existing file is taken; "" when
// none exists yet.
std::string existing_first_file(const std::string& files) {
    // Tries ever longer prefixes up to each space: for "/h/a b /h/c" it tries "/h/a", then "/h/a
    // b", then the whole value.
    for (std::size_t end = files.find(' ');; end = files.find(' ', end + 1)) {
        std::string candidate = files.substr(0, end);
        if (platform::is_regular_file(candidate)) return candidate;
        if (end == std::string::npos) return {};
    }
}

}  // namespace

platform::Command ssh_settings_command(const config::Target& target) {
    std::vector<std::string> args = ssh_base_options(target);
    args.insert(args.end(), {"-G", target.user + "@" + target.host});
    return {"ssh", std::move(args), {}};
}

std::optional<KnownHostsSetting> known_hosts_setting(std::string_view ssh_g_output) {
    std::string files, host, port, alias;
    for (const std::string_view line : lines_of(ssh_g_output)) {
        const std::size_t space = line.find(' ');
        // A line without a space is skipped; the value is everything after the first space.
        if (space == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, space);
        const std::string_view value = line.substr(space + 1);
        if (key == "userknownhostsfile") files = value;
        if (key == "hostname") host = value;
        if (key == "port") port = value;
        if (key == "hostkeyalias") alias = value;
    }
    if (files.empty() || files == "none" || host.empty()) return std::nullopt;
    std::string name = alias;
    // Host "h" on port 2222 gives "[h]:2222"; port 22 or no port gives "h".
    if (name.empty()) name = port.empty() || port == "22" ? host : "[" + host + "]:" + port;
    return KnownHostsSetting{std::move(files), std::move(name)};
}

std::vector<std::string> fingerprint_lookup_args(const std::string& name, const std::string& file) {
    return {"-l", "-F", name, "-f", file};
}

std::vector<RecordedKey> recorded_keys(std::string_view keygen_output) {
    constexpr std::string_view k_found = " found: line ";
    constexpr std::size_t k_none = 0;  // known-hosts lines count from 1
    std::vector<RecordedKey> keys;
    std::size_t line = k_none;
    for (const std::string_view text : lines_of(keygen_output)) {
        if (text.starts_with("# Host ")) {
            const std::size_t at = text.rfind(k_found);
            // Each header resets the pending line, so a header with an unreadable number makes its
            // entry line be skipped.
            line = k_none;
            if (at == std::string_view::npos) continue;
            const std::string_view number = text::trim(text.substr(at + k_found.size()));
            std::size_t value = k_none;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            if (ec == std::errc() && end == number.data() + number.size()) line = value;
            continue;
        }
        if (line == k_none) continue;
        // "{name} {type} {fingerprint}"; the name holds no space.
        const std::size_t first = text.find(' ');
        // "h ED25519 SHA256:abc" gives type "ED25519" and the trimmed rest as fingerprint.
        const std::size_t second = first == std::string_view::npos ? first : text.find(' ', first + 1);
        if (second != std::string_view::npos) {
            keys.push_back({line, std::string(text.substr(first + 1, second - first - 1)),
                            std::string(text::trim(text.substr(second + 1)))});
        }
        // Only one entry line is taken per header.
        line = k_none;
    }
    return keys;
}

std::vector<RecordedKey> learnt_keys(const std::vector<RecordedKey>& recorded, std::string_view before,
                                     std::string_view now) {
    const std::vector<std::string_view> old_lines = lines_of(before);
    // Lines are compared by exact text, so a known line that only moved still counts as old.
    const std::unordered_set<std::string_view> known(old_lines.begin(), old_lines.end());
    const std::vector<std::string_view> lines = lines_of(now);
    std::vector<RecordedKey> learnt;
    for (const RecordedKey& key : recorded) {
        // A line past the end of the new text, for example after the file changed again before the
        // lookup, is skipped.
        if (key.line == 0 || key.line > lines.size()) continue;
        if (!known.contains(lines[key.line - 1])) learnt.push_back(key);
    }
    return learnt;
}

std::string learnt_key_warning(const std::string& host, std::uint16_t port, const std::vector<RecordedKey>& keys) {
    std::string list;
    for (const RecordedKey& key : keys) list += (list.empty() ? "" : ", ") + key.type + " " + key.fingerprint;
    return fmt::format("  warning: learnt the host key of {}:{} ({}) — compare it with the server's", host, port, list);
}

void HostKeyWatch::before_contact(const config::Target& target) {
    // Set before any early return, so a failed settings lookup is not retried on later calls.
    if (started_) return;
    started_ = true;
    if (target.strict_host_key) return;
    auto done = platform::run(ssh_settings_command(target), platform::collected());
    // If ssh -G cannot be run or fails, the watch stays off and nothing is reported.
    if (!done || !done->status.success()) return;
    auto setting = known_hosts_setting(done->out);
    if (!setting) return;
    host_ = target.host;
    port_ = target.port;
    setting_ = std::move(*setting);
    // When no file exists yet, before_ stays empty and after_contact looks again.
    file_ = existing_first_file(setting_.files);
    if (!file_.empty()) {
        auto text = platform::read_file(file_);
        if (!text) return;  // a file that cannot be read tells nothing afterwards either
        before_ = std::move(*text);
    }
    watching_ = true;
}

void HostKeyWatch::after_contact() {
    if (!watching_) return;
    // A file made by this contact: everything in it is new.
    if (file_.empty()) file_ = existing_first_file(setting_.files);
    if (file_.empty()) return;
    auto now = platform::read_file(file_);
    // Unchanged text needs no ssh-keygen lookup.
    if (!now || *now == before_) return;
    auto done = platform::run(platform::Command{"ssh-keygen", fingerprint_lookup_args(setting_.name, file_), {}},
                              platform::collected());
    // If ssh-keygen cannot be run, before_ is kept, so the next contact compares against the same
    // old text.
    if (!done) return;
    const std::vector<RecordedKey> learnt = learnt_keys(recorded_keys(done->out), before_, *now);
    if (learnt.empty()) {
        // Another host's entry, or another program's change: watch on.
        before_ = std::move(*now);
        return;
    }
    out::err_line(learnt_key_warning(host_, port_, learnt));
    // After one warning, later contacts do nothing.
    watching_ = false;
}

}  // namespace quorvel::ssh
