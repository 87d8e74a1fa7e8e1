// Windows form: no folder handles to work relative to, so every part of the
// path is looked at (without following it) before the change is made, and a
// link (a reparse point) among them is refused or replaced as on POSIX.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/fs_text.hpp"
#include "platform/place_below.hpp"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

// The same split as on POSIX: empty and "." parts are dropped, ".." is kept, and an empty path
// gives no parts.
std::vector<std::string> parts_of(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        std::string part = relative.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Checks the first `count` parts in turn by path text. symlink_status looks at each one without
// following it. After a removed link the status is set to not found, so the folder is then made in
// its place when `create` is set and refused as "not a folder" otherwise.
Status check_folders(const std::string& root, const std::vector<std::string>& parts, std::size_t count, bool create,
                     bool replace_links) {
    fs::path path = fs_path(root);
    std::string shown;
    for (std::size_t i = 0; i < count; ++i) {
        path /= fs_path(parts[i]);
        shown += (i == 0 ? "" : "/") + parts[i];
        std::error_code ec;
        fs::file_status status = fs::symlink_status(path, ec);
        if (fs::is_symlink(status)) {
            if (!replace_links) return fail(shown + " is a link; not restoring through it");
            fs::remove(path, ec);
            if (ec) return fail("could not remove the link " + shown + ": " + ec.message());
            status = fs::file_status(fs::file_type::not_found);
        }
        if (!fs::exists(status) && create) {
            fs::create_directory(path, ec);
            if (ec) return fail(shown + ": " + ec.message());
            continue;
        }
        // Reached for an existing non-folder and for a missing part when `create` is off.
        if (!fs::is_directory(status)) return fail(shown + " is not a folder");
    }
    return {};
}

}  // namespace

Status make_folders_below(const std::string& root, const std::string& relative, bool replace_links) {
    const auto parts = parts_of(relative);
    // An empty path checks nothing and succeeds.
    return check_folders(root, parts, parts.size(), true, replace_links);
}

Result<Placed> move_below(const std::string& from, const std::string& root, const std::string& relative, bool replace) {
    const auto parts = parts_of(relative);
    if (parts.empty()) return fail("nothing to restore to");
    // Only the parent folders are checked, and they are neither created nor allowed to be links.
    if (auto ok = check_folders(root, parts, parts.size() - 1, false, false); !ok) return fail(std::move(ok.error()));
    fs::path to = fs_path(root);
    for (const auto& part : parts) to /= fs_path(part);
    std::error_code ec;
    if (replace) {
        // std::filesystem::rename replaces an existing file of that name.
        fs::rename(fs_path(from), to, ec);
        if (ec) return fail(ec.message());
        return Placed::Done;
    }
    // symlink_status counts a link as present even when its target is missing, so such a link is
    // also kept.
    if (fs::exists(fs::symlink_status(to, ec))) return Placed::Kept;
    fs::create_hard_link(fs_path(from), to, ec);
    // Covers a name that appeared between the check above and the link.
    if (ec == std::errc::file_exists) return Placed::Kept;
    if (ec) return fail(ec.message());
    return Placed::Done;
}

}  // namespace quorvel::platform
