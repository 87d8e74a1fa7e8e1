// Restoring from a snapshot of an rclone or ftp target. rclone writes a local
// file under its final name while it copies it, so it copies into a staging
// folder inside the destination folder, and only finished files are moved
// into place: those rclone did not give up on whose size is the one the
// snapshot's listing gives (rclone itself compares the hash where both sides
// have one). A staging folder that a stopped restore left behind is removed
// by the next restore of the target into the same folder.
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/child_errors.hpp"
#include "platform/files.hpp"
#include "platform/kept_folders.hpp"
#include "platform/output.hpp"
#include "platform/signals.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/names.hpp"
#include "rclone/parse.hpp"
#include "rclone/restore.hpp"

namespace quorvel::rclone {

namespace {

struct Item {
    std::string path;  // "" for the whole snapshot
    bool folder = true;
};

// Whether `path` is in the snapshot, and whether it is a folder: from a
// listing of the folder that holds it.
Result<Item> look_up(const config::Target& target, const std::string& snapshot, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : "/" + argument_form(path.substr(0, slash));
    const std::string name = listing_form(slash == std::string::npos ? path : path.substr(slash + 1));
    auto done = platform::started(
        run_rclone({"lsjson", "--links", "--no-mimetype", "--", snapshot_path(target, snapshot) + parent},
                   rclone_env(target), platform::collected()),
        "rclone");
    if (!done) return fail(std::move(done.error()));
    const auto missing = [&] { return fail(snapshots::missing_path(path, snapshot)); };
    if (done->status.code() == 3) return missing();  // the folder that would hold it is not there
    if (!done->status.success())
        return fail(
            failure("could not list snapshot " + snapshot + " (rclone exit " + exit_text(done->status) + ")", *done));
    const auto listing = nlohmann::json::parse(done->out, nullptr, false);
    if (!listing.is_array()) return fail("could not read rclone's listing of snapshot " + snapshot);
    for (const auto& entry : listing) {
        if (!entry.is_object() || entry.value("Name", std::string()) != name) continue;
        return Item{path, entry.value("IsDir", false)};
    }
    return missing();
}

Result<std::vector<Item>> items_of(const config::Target& target, const snapshots::RestoreRequest& request) {
    std::vector<Item> items;
    for (const auto& path : request.paths) {
        if (path.empty()) return std::vector<Item>{Item{}};
        auto item = look_up(target, request.snapshot, path);
        if (!item) return fail(std::move(item.error()));
        items.push_back(*item);
    }
    if (items.empty()) items.push_back(Item{});
    return items;
}

void show_failures(std::string_view rclone_stderr) {
    for (const auto& line : text::split_lines(text::decode_lossy(rclone_stderr)))
        if (line.find("ERROR : ") != std::string::npos || line.find("Failed") != std::string::npos) out::err_line(line);
}

// Runs the copies into `into`; the report of all of them, or an error when
// one could not start or failed without naming a file.
Result<CopyReport> copy_all(const config::Target& target, const snapshots::RestoreRequest& request,
                            const std::vector<Item>& items, const std::string& into) {
    CopyReport all;
    for (const auto& item : items) {
        const RcloneCommand cmd = restore_copy_command(target, request, item.path, item.folder, into);
        out::line("$ " + text::display_command(cmd.program, cmd.args));
        // With live progress rclone's messages are shown as they come (its
        // statistics lines among them) and still read afterwards; without,
        // only its failures are shown, when it ends.
        platform::Streams streams = platform::collected();
        if (request.progress) streams.err = platform::Output::Tee;
        auto done = platform::started(run_rclone(cmd.args, rclone_env(target), streams), "rclone");
        if (!done) return fail(std::move(done.error()));
        if (!request.progress) show_failures(done->err);
        if (const int sig = platform::stop_requested(); sig != 0)
            return fail("stopped by signal " + std::to_string(sig) + " — files not yet complete were not restored");
        CopyReport report = read_copy_report(done->err);
        if (!done->status.success() && report.failed.empty()) return fail(rclone_failed(*done));
        all.would_copy.insert(all.would_copy.end(), report.would_copy.begin(), report.would_copy.end());
        all.would_skip += report.would_skip;
        // A copy that ended well copied in the end what an earlier attempt
        // of it could not.
        if (done->status.success()) continue;
        for (const auto& name : report.failed) all.failed.push_back(path_in_snapshot(item.path, item.folder, name));
    }
    return all;
}

// What the staging folder holds at its top: the entries the restore puts
// below the destination folder.
std::vector<std::string> restored_entries(const std::string& staging) {
    auto names = platform::folder_entries(staging);
    return names ? std::move(*names) : std::vector<std::string>{};
}

// The size of every file and link the restore should give back, from the
// snapshot's listing of each item.
Result<std::map<std::string, std::uint64_t>> listed_sizes(const config::Target& target, const std::string& snapshot,
                                                          const std::vector<Item>& items) {
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& item : items) {
        auto entries = list_files(target, snapshots::ListRequest{snapshot, item.path, true});
        if (!entries) return fail(std::move(entries.error()).wrap("could not list what to restore"));
        for (const auto& entry : *entries)
            if (entry.type != snapshots::EntryType::Folder) sizes[listing_form(entry.path)] = entry.size;
    }
    return sizes;
}

}  // namespace

Result<snapshots::RestoreCounts> restore(const config::Target& target, const snapshots::RestoreRequest& request) {
    if (auto ok = precheck_secrets(target); !ok) return fail(std::move(ok.error()));
    auto items = items_of(target, request);
    if (!items) return fail(std::move(items.error()));

    if (request.dry_run) {
        // Compared with the destination folder itself; nothing is written.
        auto report = copy_all(target, request, *items, request.to);
        if (!report) return fail(std::move(report.error()));
        for (const auto& path : report->would_copy) out::line("    " + path);
        return snapshots::RestoreCounts{report->would_copy.size(), report->would_skip, report->failed.size()};
    }

    const std::string staging = snapshots::restore_staging_folder(target.name, request.to);
    if (auto removed = platform::remove_tree(staging); !removed)
        return fail(std::move(removed.error()).wrap("could not remove " + staging + ", left by an earlier restore"));
    if (auto made = platform::create_folders(staging, platform::Access::OwnerOnly); !made)
        return fail(std::move(made.error()).wrap("could not create " + staging));
    // Removed on every way out; what a killed restore leaves goes next time.
    const platform::TemporaryFolder remove_staging(staging);

    StagedChecks checks;
    auto sizes = listed_sizes(target, request.snapshot, *items);
    if (!sizes) return fail(std::move(sizes.error()));
    checks.sizes = std::move(*sizes);

    auto report = copy_all(target, request, *items, staging);
    if (!report) return fail(std::move(report.error()));
    for (const auto& name : report->failed) checks.failed.insert(listing_form(name));
    // Adding entries to a folder that was already there changes its times;
    // unless the restore overwrites, it keeps them, as it keeps its mode and
    // owner (only missing folders are made).
    std::optional<platform::KeptFolders> existing;
    if (!request.overwrite) existing = platform::KeptFolders::record(request.to, restored_entries(staging));
    const snapshots::RestoreCounts counts = move_into_place(staging, request.to, request.overwrite, checks);
    if (existing) platform::give_back_or_warn(*existing);
    // rclone ran with an owner-only mask and the folders were made 0700.
    out::line("  modes not kept by this backend: files restored owner-only");
    return counts;
}

}  // namespace quorvel::rclone
