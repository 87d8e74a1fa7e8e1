// What lies under a target's snapshot root, deleting one snapshot, and
// removing snapshots that were interrupted (their marker still exists).
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/child_errors.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/local_folder.hpp"
#include "rclone/parse.hpp"
#include "snapshots/naming.hpp"

namespace quorvel::rclone {

namespace {
constexpr std::string_view k_marker_suffix = ".incomplete";
}  // namespace

RemoteListing parse_listing(std::string_view lsf_stdout) {
    RemoteListing listing;
    std::vector<std::string> marker_names;
    for (const auto& raw : text::split_lines(text::decode_lossy(lsf_stdout))) {
        const std::string_view line = text::trim(raw);
        if (line.empty()) continue;
        if (line.back() == '/') {
            listing.folders.emplace_back(line.substr(0, line.size() - 1));
        } else if (line.size() >= k_marker_suffix.size() && line.ends_with(k_marker_suffix)) {
            std::string name(line.substr(0, line.size() - k_marker_suffix.size()));
            if (snapshots::is_snapshot_name(name)) marker_names.push_back(std::move(name));
        }
    }
    for (auto& name : marker_names) {
        const bool has_folder =
            std::find(listing.folders.begin(), listing.folders.end(), name) != listing.folders.end();
        listing.markers.push_back(MarkerEntry{std::move(name), has_folder});
    }
    std::erase_if(listing.folders, [&](const std::string& folder) {
        return std::any_of(listing.markers.begin(), listing.markers.end(),
                           [&](const MarkerEntry& m) { return m.name == folder; });
    });
    return listing;
}

namespace {

// rclone's exit status for "directory not found".
constexpr int k_directory_not_found = 3;

// The lines of a listing of the crypt remote's root two levels deep that lie
// in the target's folder, without the folder's name: "{name}/x" gives "x".
std::string entries_of(std::string_view lsf_stdout, const std::string& name) {
    const std::string prefix = name + "/";
    std::string entries;
    for (const auto& raw : text::split_lines(text::decode_lossy(lsf_stdout))) {
        const std::string_view line = text::trim(raw);
        if (line.size() > prefix.size() && line.starts_with(prefix)) {
            entries.append(line.substr(prefix.size()));
            entries.push_back('\n');
        }
    }
    return entries;
}

}  // namespace

std::vector<std::string> listing_command(const config::Target& target) {
    // The target's folder name is itself encrypted: with a wrong password or
    // salt a listing of it finds nothing, like a destination never written.
    // The crypt remote's root is listed instead, two levels deep and at debug
    // level, where rclone names every entry it cannot decrypt.
    if (target.encrypted()) return {"lsf", "-R", "--max-depth", "2", "-vv", std::string(k_crypt_remote) + ":"};
    return {"lsf", snapshot_root(target)};
}

Result<RemoteListing> read_listing(const config::Target& target, int exit_code, std::string_view out,
                                   std::string_view err) {
    if (target.encrypted() && has_undecryptable_names(err))
        return fail("the destination holds names this passphrase cannot decrypt — wrong crypt_password or crypt_salt?");
    // A destination folder that does not exist yet has no snapshots.
    if (exit_code == k_directory_not_found) return RemoteListing{};
    if (exit_code != 0) {
        const std::string reason = failure_reason(err);
        return fail("cannot list the destination (rclone exit " + std::to_string(exit_code) + ")" +
                    (reason.empty() ? "" : ": " + reason));
    }
    return parse_listing(target.encrypted() ? std::string_view(entries_of(out, target.name)) : out);
}

Result<RemoteListing> list_remote(const config::Target& target) {
    if (const auto root = local_root(target)) return list_local(*root);
    auto done =
        platform::started(run_rclone(listing_command(target), rclone_env(target), platform::collected()), "rclone");
    if (!done) return fail(std::move(done.error()));
    return read_listing(target, done->status.display_code(), done->out, done->err);
}

Result<std::vector<std::string>> list_snapshot_folders(const config::Target& target) {
    auto listing = list_remote(target);
    if (!listing) return fail(std::move(listing.error()));
    return std::move(listing->folders);
}

Status purge_snapshot(const config::Target& target, const std::string& snapshot) {
    if (local_root(target)) return purge_local(snapshot_path(target, snapshot));
    auto done = platform::checked(
        run_rclone({"purge", snapshot_path(target, snapshot)}, rclone_env(target), platform::shared()),
        {"rclone", "rclone purge"});
    if (!done) return fail(std::move(done.error()));
    return {};
}

namespace {

Status write_marker(const config::Target& target, const std::string& marker) {
    if (local_root(target)) return write_local_marker(marker);
    auto marked = platform::checked(run_rclone({"touch", marker}, rclone_env(target), platform::shared()),
                                    {"rclone", "rclone touch"});
    if (!marked) return fail(std::move(marked.error()));
    return {};
}

// False when the marker may still be there.
bool remove_marker(const config::Target& target, const std::string& marker) {
    if (local_root(target)) return remove_local_file(marker).has_value();
    auto done = run_rclone({"deletefile", marker}, rclone_env(target), platform::shared());
    return done && done->status.success();
}

}  // namespace

Status delete_snapshot(const config::Target& target, const std::string& snapshot) {
    const std::string marker = marker_path(target, snapshot);
    if (auto marked = write_marker(target, marker); !marked) return marked;
    if (auto purged = purge_snapshot(target, snapshot); !purged) return purged;
    // The snapshot is gone; a marker left alone hides nothing and the next
    // clean-up removes it.
    if (!remove_marker(target, marker)) out::err_line("  warning: could not remove marker " + snapshot + ".incomplete");
    return {};
}

std::vector<std::string> clean_interrupted(const config::Target& target, const std::string& current) {
    auto listing = list_remote(target);
    if (!listing) return {};
    return clean_interrupted(target, current, *listing);
}

std::vector<std::string> clean_interrupted(const config::Target& target, const std::string& current,
                                           const RemoteListing& listing) {
    std::vector<std::string> removed;
    for (const auto& marker : listing.markers) {
        if (marker.name == current) continue;
        // The folder goes first: if that fails the marker keeps the snapshot hidden.
        if (marker.has_folder) {
            if (auto purged = purge_snapshot(target, marker.name); !purged) {
                out::err_line("  warning: could not remove interrupted snapshot " + marker.name + ": " +
                              purged.error().chain());
                continue;
            }
        }
        if (!remove_marker(target, marker_path(target, marker.name))) {
            out::err_line("  warning: could not remove marker " + marker.name + ".incomplete");
            continue;
        }
        removed.push_back(marker.name);
    }
    return removed;
}

}  // namespace quorvel::rclone
