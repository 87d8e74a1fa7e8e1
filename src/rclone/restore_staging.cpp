// Moving the files of a finished restore from its staging folder to their
// final places. Only complete files are ever moved, each with one rename or
// hard link on the same file system, so nothing is seen half-written. The
// placing works from `to` down, one name at a time, never through a link
// (platform/place_below): folders first, then files, then the links, which
// rclone left as ".rclonelink" files, so that no file of this restore can be
// written through a link that it made. A file is complete when rclone did not
// give up on it and its size is the one the snapshot's listing gives: a copy
// cut short (a full disk) stays out of place, so that a later restore does
// not take it for a file that is already there.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "platform/files.hpp"
#include "platform/fs_text.hpp"
#include "platform/output.hpp"
#include "platform/place_below.hpp"
#include "rclone/names.hpp"
#include "rclone/restore.hpp"

namespace quorvel::rclone {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_link_suffix = ".rclonelink";

struct Staged {
    std::string relative;    // '/'-separated, below the staging folder
    fs::path path;           // in the staging folder
    std::uint64_t size = 0;  // bytes, of files and link files
};

struct StagedTree {
    std::vector<Staged> folders;  // parents before what they hold
    std::vector<Staged> files;
    std::vector<Staged> links;    // relative: the link's own name
    std::set<std::string> names;  // of the folders and files
};

StagedTree read_staging(const std::string& staging) {
    StagedTree tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(platform::fs_path(staging), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        const fs::file_status status = it->symlink_status(status_ec);
        std::string relative = platform::fs_text(it->path().lexically_relative(platform::fs_path(staging)));
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::uint64_t size = 0;
        if (fs::is_regular_file(status)) {
            std::error_code size_ec;
            size = it->file_size(size_ec);
        }
        if (fs::is_directory(status)) {
            tree.names.insert(relative);
            tree.folders.push_back({relative, it->path()});
        } else if (fs::is_regular_file(status) && relative.ends_with(k_link_suffix)) {
            relative.resize(relative.size() - k_link_suffix.size());
            tree.links.push_back({relative, it->path(), size});
        } else {
            tree.names.insert(relative);
            tree.files.push_back({relative, it->path(), size});
        }
    }
    return tree;
}

bool below(const std::string& path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return path.starts_with(folder + "/"); });
}

void report_failure(const std::string& relative, const std::string& why) {
    out::err_line("  could not restore " + relative + ": " + why);
}

void count(snapshots::RestoreCounts& counts, const std::string& relative, const Result<platform::Placed>& placed) {
    if (!placed) {
        ++counts.failed;
        report_failure(relative, placed.error().chain());
    } else if (*placed == platform::Placed::Kept) {
        ++counts.skipped;
    } else {
        ++counts.restored;
    }
}

// Why a staged file is not complete, or nothing when it is: rclone gave up
// on it, or it is not as long as the snapshot's listing says.
std::optional<std::string> incomplete(const Staged& staged, const StagedChecks& checks) {
    const std::string listed_as = listing_form(staged.relative);
    if (checks.failed.contains(listed_as)) return "rclone could not copy it; not put in place";
    const auto listed = checks.sizes.find(listed_as);
    if (listed != checks.sizes.end() && listed->second != staged.size)
        return "only " + std::to_string(staged.size) + " of " + std::to_string(listed->second) +
               " bytes arrived; not put in place";
    return std::nullopt;
}

// Makes the link in the staging folder, under a name of its own, and moves
// it into place like a file.
Result<platform::Placed> place_link(const std::string& staging, const Staged& link, const std::string& to,
                                    bool overwrite) {
    auto target = platform::read_file(platform::fs_text(link.path));
    if (!target) return fail(std::move(target.error()));
    const std::string made = platform::join_path(staging, ".quorvel-link");
    if (auto removed = platform::remove_file(made); !removed) return fail(std::move(removed.error()));
    if (auto ok = platform::make_symbolic_link(*target, made); !ok) return fail(std::move(ok.error()));
    return platform::move_below(made, to, link.relative, overwrite);
}

}  // namespace

std::string path_in_snapshot(const std::string& item, bool folder, const std::string& logged) {
    if (!folder) return item;
    return item.empty() ? logged : item + "/" + logged;
}

snapshots::RestoreCounts move_into_place(const std::string& staging, const std::string& to, bool overwrite,
                                         const StagedChecks& checks) {
    snapshots::RestoreCounts counts;
    // The list first: entries leave the staging folder while they are moved.
    const StagedTree tree = read_staging(staging);

    // Each file that rclone gave up on counts once: here when it is not in
    // the staging folder, else below with the staged file.
    std::set<std::string> staged;
    for (const auto& file : tree.files) staged.insert(listing_form(file.relative));
    for (const auto& link : tree.links) staged.insert(listing_form(link.relative));
    for (const auto& name : checks.failed)
        if (!staged.contains(name)) ++counts.failed;

    // Everything below a folder that could not be made is not restored; the
    // folder is named once and each file below it counted as failed.
    std::vector<std::string> refused;
    for (const auto& folder : tree.folders) {
        if (below(folder.relative, refused)) continue;
        if (auto made = platform::make_folders_below(to, folder.relative, overwrite); !made) {
            report_failure(folder.relative + "/ and everything in it", made.error().chain());
            refused.push_back(folder.relative);
        }
    }
    for (const auto& file : tree.files) {
        if (below(file.relative, refused)) {
            ++counts.failed;
        } else if (const auto why = incomplete(file, checks)) {
            ++counts.failed;
            report_failure(file.relative, *why);
        } else {
            count(counts, file.relative,
                  platform::move_below(platform::fs_text(file.path), to, file.relative, overwrite));
        }
    }
    for (const auto& link : tree.links) {
        if (below(link.relative, refused)) {
            ++counts.failed;
        } else if (tree.names.contains(link.relative)) {
            ++counts.failed;
            report_failure(link.relative,
                           "the snapshot holds a link and also a folder or file of this name; the link is not "
                           "restored");
        } else if (const auto why = incomplete(link, checks)) {
            ++counts.failed;
            report_failure(link.relative, *why);
        } else {
            count(counts, link.relative, place_link(staging, link, to, overwrite));
        }
    }
    return counts;
}

}  // namespace quorvel::rclone
