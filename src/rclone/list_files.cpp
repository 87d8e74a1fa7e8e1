// `ls` on an rclone or ftp target: `rclone lsjson` of the snapshot, through
// the same remotes and obscured secrets as every other rclone call (names on
// an encrypted destination come back decrypted).
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/child_errors.hpp"
#include "platform/local_time.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/names.hpp"
#include "rclone/parse.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/content_paths.hpp"

namespace quorvel::rclone {

namespace {

using snapshots::Entry;
using snapshots::EntryType;

// rclone's exit status for "directory not found".
constexpr int k_not_found = 3;

// How `--links` shows a symbolic link that rclone stored (or reads) as a
// small file holding the link's target.
constexpr std::string_view k_link_suffix = ".rclonelink";

// Reads n decimal digits of s starting at `at` into value, so "2026" read from index 0 with n 4
// gives 2026. It returns false when the span runs past the end of s or holds a non-digit.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

// Fields are read at fixed positions: a four-digit year, then month, day, hour, minute and second.
// Any fraction digits after a dot are skipped. What remains must be exactly "Z" or a "+hh:mm" or
// "-hh:mm" offset, and any other text gives nullopt.
std::optional<std::chrono::sys_seconds> parse_mod_time(std::string_view text) {
    // "2026-12-15T13:18:54.855546250Z" or with "+01:00"; fractions dropped.
    using namespace std::chrono;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The minimum size of 20 covers the 19 characters of date and time plus at least one more, so
    // the character after the seconds exists before it is tested for a dot.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        !digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s))
        return std::nullopt;
    std::size_t at = 19;
    if (text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    // The zone is whatever follows the seconds and fraction. Text ending right after the fraction
    // digits leaves an empty zone, which fails the six-character offset check.
    const std::string_view zone = text.substr(at);
    int offset_minutes = 0;
    if (zone != "Z") {
        int oh = 0, om = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digits(zone, 1, 2, oh) ||
            !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // Example: "+01:00" gives 60 minutes, and "-01:30" gives -90.
        offset_minutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
    }
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // ymd.ok() rejects dates such as February 30. A second of 60 passes and simply rolls into the
    // next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // The offset is subtracted to reach UTC, so 13:18:54+01:00 becomes 12:18:54.
    return sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) - minutes(offset_minutes);
}

namespace {

// Each element must be an object with a non-empty string Path and a boolean IsDir, or the whole
// listing fails. Size and ModTime are optional.
Result<std::vector<Entry>> read_lsjson(std::string_view json_text, const LocalTimeText& local_time) {
    const auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return fail("rclone's listing is not a JSON array");
    std::vector<Entry> entries;
    for (const auto& item : doc) {
        if (!item.is_object()) return fail("rclone's listing holds an entry that is not an object");
        const auto path = item.find("Path");
        const auto is_dir = item.find("IsDir");
        const auto size = item.find("Size");
        const auto mod_time = item.find("ModTime");
        if (path == item.end() || !path->is_string() || path->get_ref<const std::string&>().empty() ||
            is_dir == item.end() || !is_dir->is_boolean())
            return fail("rclone's listing holds an entry without a path or type");
        Entry entry;
        entry.path = path->get<std::string>();
        entry.type = is_dir->get<bool>() ? EntryType::Folder : EntryType::File;
        // A file ending in ".rclonelink", and longer than that suffix alone, becomes a Link with
        // the suffix stripped, so "a/b.rclonelink" becomes "a/b".
        if (entry.type == EntryType::File && entry.path.size() > k_link_suffix.size() &&
            entry.path.ends_with(k_link_suffix)) {
            entry.type = EntryType::Link;
            entry.path.resize(entry.path.size() - k_link_suffix.size());
        }
        // Folders, and files of unknown size, have -1.
        if (entry.type != EntryType::Folder && size != item.end() && size->is_number_unsigned())
            entry.size = size->get<std::uint64_t>();
        // A ModTime that is present but cannot be parsed fails the whole listing. A missing or
        // non-string one leaves modified at its default.
        if (mod_time != item.end() && mod_time->is_string()) {
            const auto moment = parse_mod_time(mod_time->get_ref<const std::string&>());
            if (!moment) return fail("rclone's listing holds an unreadable time: " + mod_time->get<std::string>());
            entry.modified = local_time(*moment);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

Result<std::vector<Entry>> parse_lsjson(std::string_view json_text, const LocalTimeText& local_time) {
    // Any nlohmann::json exception raised while the entries are read becomes an error result
    // instead of escaping to the caller.
    try {
        return read_lsjson(json_text, local_time);
    } catch (const nlohmann::json::exception& e) {
        return fail("rclone's listing cannot be read", e.what());
    }
}

// Example: folder "r:s/x" listed recursively gives lsjson --links --no-mimetype -R r:s/x. The
// --links flag is what makes links appear as ".rclonelink" files.
std::vector<std::string> list_files_args(const std::string& remote_folder, bool recursive) {
    std::vector<std::string> args = {"lsjson", "--links", "--no-mimetype"};
    if (recursive) args.emplace_back("-R");
    args.push_back(remote_folder);
    return args;
}

namespace {

// One folder's listing; `found` is false when the folder does not exist.
struct FolderListing {
    bool found = false;
    std::vector<Entry> entries;
};

// Exit status 3 gives a FolderListing with found false and no entries. Any other failing exit is
// an error carrying the exit text. Success parses standard output with local times.
Result<FolderListing> list_folder(const config::Target& target, const std::string& folder, bool recursive) {
    auto done = platform::started(
        run_rclone(list_files_args(folder, recursive), rclone_env(target), platform::collected()), "rclone");
    if (!done) return fail(std::move(done.error()));
    if (done->status.code() == k_not_found) return FolderListing{};
    if (!done->status.success())
        return fail(failure("cannot list the snapshot (rclone exit " + exit_text(done->status) + ")", *done));
    auto entries = parse_lsjson(done->out, platform::local_time_text);
    if (!entries) return fail(std::move(entries.error()));
    return FolderListing{true, std::move(*entries)};
}

}  // namespace

// Secrets are checked before any rclone call. An empty path lists the snapshot root directly; any
// other path first lists its parent to learn whether it names a file, a link or a folder.
Result<std::vector<Entry>> list_files(const config::Target& target, const snapshots::ListRequest& request) {
    if (auto ok = precheck_secrets(target); !ok) return fail(std::move(ok.error()));
    const std::string root = snapshot_path(target, request.snapshot);
    const auto missing = [&] { return fail(snapshots::missing_path(request.path, request.snapshot)); };
    if (request.path.empty()) {
        auto listed = list_folder(target, root, request.recursive);
        if (!listed) return fail(std::move(listed.error()));
        if (!listed->found) return missing();
        return std::move(listed->entries);
    }

    // A listing of a file's path gives the file itself, which reads like a
    // folder holding one file of that name; the folder that holds the path
    // tells which it is.
    const auto [parent, name] = snapshots::split_content_path(request.path);
    // Paths handed to rclone go through argument_form, while names are compared in listing_form,
    // the form lsjson prints them in.
    auto around = list_folder(target, parent.empty() ? root : root + "/" + argument_form(parent), false);
    if (!around) return fail(std::move(around.error()));
    if (!around->found) return missing();
    const std::string listed_name = listing_form(name);
    // A link matches either by its stripped name or by that name with ".rclonelink" appended,
    // since the request may use either.
    const auto self = std::ranges::find_if(around->entries, [&](const Entry& e) {
        return e.path == listed_name ||
               (e.type == EntryType::Link && e.path + std::string(k_link_suffix) == listed_name);
    });
    if (self == around->entries.end()) return missing();
    // A file or link is returned alone, with its path rebuilt from the parent so that it reads as
    // a full content path rather than a bare name.
    if (self->type != EntryType::Folder) {
        Entry one = *self;
        one.path = snapshots::join_content_path(parent, self->path);
        return std::vector<Entry>{std::move(one)};
    }

    // Only a folder costs a second listing. rclone gives its entries relative to that folder, so
    // the requested path is put in front of each: "docs" and "a.txt" give "docs/a.txt".
    auto listed = list_folder(target, root + "/" + argument_form(request.path), request.recursive);
    if (!listed) return fail(std::move(listed.error()));
    if (!listed->found) return missing();
    for (Entry& e : listed->entries) e.path = request.path + "/" + e.path;
    return std::move(listed->entries);
}

}  // namespace quorvel::rclone
