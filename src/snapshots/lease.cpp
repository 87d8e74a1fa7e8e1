/*
 * Writes and reads the one-line lease text, picks how often a lease is renewed and how long it
 * lasts, and decides whether a lease's writer may still run. lease_text joins key=value words
 * after a fixed head, passing names through word() so each stays one blank-free word; parse_lease
 * splits on blanks and turns the "-" placeholder back into empty with unword(). lease_alive
 * compares the writer's identity with the reader's `me` and otherwise falls back to the renewal's
 * age, capped at one day.
 */
#include "snapshots/lease.hpp"

#include <algorithm>
#include <charconv>
#include <random>
#include <vector>

#include "platform/environment.hpp"
#include "platform/text.hpp"
#include "platform/utc_text.hpp"

namespace quorvel::snapshots {

namespace {

constexpr std::string_view k_head = "quorvel-lease 1";
// One day in seconds: lease_alive never trusts a `valid` longer than this, whatever the lease
// claims.
constexpr std::int64_t k_longest_valid = std::int64_t{24} * 3600;

// One word: no blanks, no control characters, never empty.
std::string word(std::string_view text) {
    std::string out;
    // Bytes up to the blank (tab, newline, NUL) and DEL become '_', so splitting on ' ' in words()
    // gives each field back whole; bytes above 0x7f, as in UTF-8 names, pass unchanged.
    for (const char c : text) out += (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) ? '_' : c;
    return out.empty() ? "-" : out;
}

std::string unword(std::string_view text) {
    // Undoes the "-" that word() gives an empty text; a name that was itself "-" also reads back
    // empty.
    return text == "-" ? std::string() : std::string(text);
}

std::string utc_text(std::int64_t seconds) {
    return platform::utc_text(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
}

std::optional<std::int64_t> parse_utc(std::string_view text) {
    const auto at = platform::parse_utc_text(text);
    if (!at) return std::nullopt;
    return at->time_since_epoch().count();
}

std::optional<std::int64_t> parse_number(std::string_view text) {
    std::int64_t value = 0;
    // from_chars takes no leading blank or '+', and the end check refuses trailing text such as
    // "900s".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string random_run_id() {
    std::random_device device;
    std::string id;
    constexpr std::string_view k_hex = "0123456789abcdef";
    // Four draws of four hex digits each give 16 characters; only the low 16 bits of each draw are
    // used.
    for (int i = 0; i < 4; ++i) {
        const unsigned bits = device();
        for (int j = 0; j < 4; ++j) id += k_hex[(bits >> (4 * j)) & 0xf];
    }
    return id;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // find gives npos past the last blank, which the min turns into the text's end; runs of
        // blanks make empty ranges that `end > at` skips.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool same_machine_word(const std::string& a, const std::string& b) {
    // An empty host never matches, so leases whose host is unknown are judged by the time rule
    // alone.
    return !a.empty() && word(a) == word(b);
}

}  // namespace

std::string lease_text(const Lease& lease) {
    const auto& w = lease.writer;
    return std::string(k_head) + " run=" + word(lease.run_id) + " host=" + word(w.host) + " user=" + word(w.user) +
           " pid=" + std::to_string(w.pid) + " boot=" + word(w.boot_id) + " pidns=" + word(w.pid_space) +
           " renewed=" + utc_text(lease.renewed) + " valid=" + std::to_string(lease.valid);
}

std::optional<Lease> parse_lease(std::string_view text) {
    text = text::trim(text);
    if (!text.starts_with(k_head)) return std::nullopt;
    text.remove_prefix(k_head.size());
    Lease lease;
    // Required fields: host, user, boot and pidns may be absent and then stay empty. A key given
    // twice keeps its last value.
    bool run = false, renewed = false, valid = false, pid = false;
    for (const auto& field : words(text)) {
        const auto eq = field.find('=');
        // One word without '=' refuses the whole line.
        if (eq == std::string::npos) return std::nullopt;
        const std::string_view key = std::string_view(field).substr(0, eq);
        const std::string_view value = std::string_view(field).substr(eq + 1);
        if (key == "run") {
            lease.run_id = value;
            run = !value.empty();
        } else if (key == "host") {
            lease.writer.host = unword(value);
        } else if (key == "user") {
            lease.writer.user = unword(value);
        } else if (key == "pid") {
            const auto n = parse_number(value);
            if (!n) return std::nullopt;
            lease.writer.pid = *n;
            pid = true;
        } else if (key == "boot") {
            lease.writer.boot_id = unword(value);
        } else if (key == "pidns") {
            lease.writer.pid_space = unword(value);
        } else if (key == "renewed") {
            const auto at = parse_utc(value);
            if (!at) return std::nullopt;
            lease.renewed = *at;
            renewed = true;
        } else if (key == "valid") {
            const auto n = parse_number(value);
            if (!n || *n < 0) return std::nullopt;
            lease.valid = *n;
            valid = true;
        }
        // Other keys are a later version's additions.
    }
    // A line with only the head, or missing any required field, gives no lease.
    if (!run || !renewed || !valid || !pid) return std::nullopt;
    return lease;
}

LeaseTimes lease_times(bool remote_files) {
    if (const auto knob = platform::get_env("QUORVEL_LEASE_SECONDS")) {
        // "2" gives a 2 s interval and a 6 s validity; zero, negative or unreadable values fall
        // back to the defaults below.
        if (const auto n = parse_number(text::trim(*knob)); n && *n > 0)
            return {std::chrono::seconds(*n), std::chrono::seconds(3 * *n)};
    }
    if (remote_files) return {std::chrono::minutes(5), std::chrono::minutes(30)};
    return {std::chrono::minutes(1), std::chrono::minutes(15)};
}

Lease new_lease(const platform::ProcessIdentity& me, std::int64_t now, std::chrono::seconds valid) {
    return Lease{random_run_id(), me, now, valid.count()};
}

std::int64_t utc_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool lease_alive(const Lease& lease, const platform::ProcessIdentity& me, std::int64_t now,
                 bool (*pid_alive)(long long)) {
    const auto& w = lease.writer;
    // The pid rule needs both boot ids known; without them the lease is judged by time, even on
    // this machine.
    if (same_machine_word(w.host, me.host) && !w.boot_id.empty() && !me.boot_id.empty()) {
        if (word(w.boot_id) != word(me.boot_id)) return false;  // started before this machine's last start
        // A different or unknown pid space makes the pid meaningless here, so the time rule below
        // decides.
        if (!w.pid_space.empty() && word(w.pid_space) == word(me.pid_space)) return pid_alive(w.pid);
    }
    const std::int64_t valid = std::min(lease.valid, k_longest_valid);
    // With valid 900 and renewed 1000, now 1900 is alive and 1901 dead; a renewal after `now`
    // gives a negative age and counts as alive.
    return now - lease.renewed <= valid;
}

std::string left_alone_line(const std::string& name, const Lease& lease, std::int64_t now) {
    // Clamped so a renewal dated in the future reads "0 s ago".
    const std::int64_t age = std::max<std::int64_t>(0, now - lease.renewed);
    return "  left " + name + " alone: a backup from " + lease.writer.user + "@" + lease.writer.host +
           " is writing it (renewed " + std::to_string(age) + " s ago)";
}

}  // namespace quorvel::snapshots
