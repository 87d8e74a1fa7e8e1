#include "rclone/local_folder.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/backends.hpp"
#include "platform/files.hpp"
#include "platform/fs_text.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/parse.hpp"

namespace quorvel::rclone {

namespace fs = std::filesystem;

namespace {

bool missing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

}  // namespace

bool stored_in_local_folder(const config::Target& target) {
    // Only where `host` names an rclone remote (blank: none) rather than a
    // server.
    const config::BackendRow& row = config::backend_row(target.backend);
    if (row.family != config::Family::Rclone || row.remote_on_the_fly() || !text::is_blank(target.host)) return false;
    // rclone reads an absolute path ("/…", "C:\…", "\\server\share") as a local
    // one; a relative path, or anything with a "name:" in front, is left to
    // rclone to interpret.
    return platform::fs_path(crypt_base(target)).is_absolute();
}

std::optional<std::string> local_root(const config::Target& target) {
    if (target.encrypted() || !stored_in_local_folder(target)) return std::nullopt;
    return snapshot_root(target);
}

Result<RemoteListing> list_local(const std::string& root) {
    std::error_code ec;
    fs::directory_iterator it(platform::fs_path(root), ec);
    if (ec) {
        if (missing(ec)) return RemoteListing{};
        return fail("cannot list the destination " + root, ec.message());
    }
    // The entries in name order as lines of a listing ("name/" for a folder),
    // read like rclone's own; a name holding a line break is nobody's snapshot.
    std::vector<std::string> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(status)) continue;
        std::string name = platform::fs_text(it->path().filename());
        if (name.find_first_of("\r\n") != std::string::npos) continue;
        if (fs::is_directory(status)) name += '/';
        entries.push_back(std::move(name));
    }
    if (ec) return fail("cannot list the destination " + root, ec.message());
    std::sort(entries.begin(), entries.end());
    std::string lines;
    for (const auto& entry : entries) lines += entry + '\n';
    return parse_listing(lines);
}

Features local_features() {
    Features features;
    features.copy = false;
    features.dir_move = true;
    features.hashes = {"md5", "sha1"};
    features.precision_ns = 1;
    return features;
}

Features crypt_over_local_features() {
    Features features = local_features();
    features.hashes.clear();
    return features;
}

Status write_local_marker(const std::string& path) {
    const fs::path marker = platform::fs_path(path);
    // The folders above it (the destination's root among them) are made for
    // the owner only: rclone's copies into them are made so too.
    const std::string parent = platform::fs_text(marker.parent_path());
    if (auto made = platform::create_folders(parent, platform::Access::OwnerOnly); !made)
        return fail(std::move(made.error()).wrap("cannot create " + parent));
    std::error_code ec;
    // An existing file is the marker already; anything else of that name (a
    // folder, a link) would not list as a marker and leave the snapshot
    // showing as complete while it is written.
    const fs::file_status status = fs::symlink_status(marker, ec);
    if (fs::is_regular_file(status)) return {};
    if (fs::exists(status)) return fail("something other than a file has that name");
    return platform::write_file(path, "");
}

Status remove_local_file(const std::string& path) {
    std::error_code ec;
    fs::remove(platform::fs_path(path), ec);
    if (ec && !missing(ec)) return fail(ec.message());
    return {};
}

Status purge_local(const std::string& path) {
    return platform::remove_tree(path);
}

}  // namespace quorvel::rclone
