#include "services/history.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <charconv>

#include "platform/appender.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/last_byte.hpp"
#include "platform/local_time.hpp"
#include "platform/output.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"
#include "platform/waiting_lock.hpp"

namespace quorvel::services {

namespace {

nlohmann::ordered_json to_json(const LogEntry& entry) {
    nlohmann::ordered_json j;
    j["time"] = entry.time;
    j["op"] = entry.op;
    j["target"] = entry.target;
    j["ok"] = entry.ok;
    j["detail"] = entry.detail;
    if (!entry.utc_offset.empty()) j["utc_offset"] = entry.utc_offset;
    if (entry.duration) j["duration_ms"] = entry.duration->count();
    if (entry.partial) {
        j["snapshot"] = entry.partial->snapshot;
        j["unreadable"] = entry.partial->unreadable;
        j["unreadable_files"] = entry.partial->files;
    }
    return j;
}

// How long a writer waits for the history lock: its holders keep it for a
// write or a trim of a few milliseconds, so a longer wait means a holder that
// does not let go. QUORVEL_HISTORY_LOCK_WAIT (whole seconds) changes it.
std::chrono::seconds lock_wait_limit() {
    constexpr std::chrono::seconds k_default{5};
    const auto text = platform::get_env("QUORVEL_HISTORY_LOCK_WAIT");
    if (!text || text->empty()) return k_default;
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    if (ec != std::errc{} || end != text->data() + text->size() || seconds < 0) return k_default;
    return std::chrono::seconds(seconds);
}

std::expected<platform::WaitingLock, platform::LockWaitError> wait_for_history_lock(const std::string& history_file,
                                                                                    platform::LockMode mode) {
    return platform::wait_for_lock(history_lock_path(history_file), mode, lock_wait_limit(),
                                   [] { return platform::stop_requested() != 0; });
}

// Cuts the file to its newest lines once it is over the limit. Every failure
// leaves the file as it is: the appended line is already safe.
void trim_if_over_limit(const std::string& path) {
    auto size = platform::file_size(path);
    if (!size || *size <= k_history_size_limit) return;

    // Without the exclusive lock a line appended between the read and the
    // rename would be lost; leave the trim to a later append instead.
    auto guard = wait_for_history_lock(path, platform::LockMode::Exclusive);
    if (!guard) return;
    // Another process may have trimmed while this one waited.
    size = platform::file_size(path);
    if (!size || *size <= k_history_size_limit) return;

    auto contents = platform::read_file(path);
    if (!contents) return;
    auto kept = trimmed_history(*contents);
    if (!kept) return;
    const std::string temp = history_temp_path(path);
    if (!platform::write_file(temp, *kept)) return;
    (void)platform::rename_file(temp, path);
}

}  // namespace

LogEntry make_entry(std::string op, std::string target, bool ok, std::string detail, std::optional<Started> started) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    LogEntry entry;
    entry.time = platform::local_time_text(now);
    entry.op = std::move(op);
    entry.target = std::move(target);
    entry.ok = ok;
    entry.detail = std::move(detail);
    entry.utc_offset = platform::utc_offset_text(platform::utc_offset_at(now));
    if (started) {
        entry.duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *started);
    }
    return entry;
}

std::string history_path(const std::string& config_path) {
    return platform::join_path(platform::parent_of(config_path), "history.jsonl");
}

std::string history_temp_path(const std::string& history_file) {
    return history_file + ".tmp";
}

std::string history_lock_path(const std::string& history_file) {
    return history_file + ".lock";
}

std::string serialize_entry(const LogEntry& entry) {
    return to_json(entry).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<std::string> trimmed_history(std::string_view contents) {
    if (!text::is_valid_utf8(contents)) return std::nullopt;
    const auto lines = text::split_lines(contents);
    const std::size_t first = lines.size() > k_history_keep_lines ? lines.size() - k_history_keep_lines : 0;
    std::string out;
    for (std::size_t i = first; i < lines.size(); ++i) {
        out += lines[i];
        out += '\n';
    }
    return out;
}

Status append_history(const std::string& config_path, const LogEntry& entry, const WarningSink& warn) {
    const std::string path = history_path(config_path);
    std::string line = serialize_entry(entry) + '\n';
    {
        // Shared with other appenders, exclusive against a trim. When the lock
        // file cannot be made (a read-only folder), append without it: the
        // trim, which needs the same folder, will not run either. When the
        // lock is not granted in time, or the program is asked to stop, the
        // line is appended without it too: one write in append mode cannot
        // mix with other lines, and only a trim running at that very moment
        // could drop it, while skipping it would lose it for sure.
        auto guard = wait_for_history_lock(path, platform::LockMode::Shared);
        if (!guard && guard.error().end == platform::WaitEnd::TimedOut && warn) {
            warn(
                fmt::format("  warning: the history lock {} was held by another process for {} s — writing the "
                            "history line without it",
                            history_lock_path(path), lock_wait_limit().count()));
        }
        auto file = platform::Appender::open(path);
        if (!file) return fail("could not open " + path, file.error().chain());
        // A line cut short (a crash or a full disk in the middle of a write)
        // would swallow this entry: it starts on a line of its own. Two
        // appenders that both see the cut add an empty line, which readers
        // pass over.
        if (const auto last = platform::last_byte_of(path); last && *last != '\n') line.insert(0, 1, '\n');
        auto written = file->write(line);
        if (!written) return fail("could not write log line", written.error().chain());
    }
    trim_if_over_limit(path);
    return {};
}

bool append_history_or_warn(const std::string& config_path, const LogEntry& entry) {
    auto st = append_history(config_path, entry, [](const std::string& warning) { out::err_line(warning); });
    if (!st) out::err_line("  warning: could not write history: " + st.error().chain());
    return st.has_value();
}

Status history_writable(const std::string& config_path) {
    const std::string path = history_path(config_path);
    auto file = platform::Appender::open(path);
    if (!file) return fail("could not open " + path, file.error().chain());
    return {};
}

}  // namespace quorvel::services
