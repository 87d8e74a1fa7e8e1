/*
 * Walks a relative path one name at a time from an opened root folder, opening each folder with
 * openat and O_NOFOLLOW. Every change is therefore made relative to an open folder descriptor
 * rather than to a path text. open_parent enters each folder except the last part through enter,
 * which may create a missing folder or remove a link standing in its place, and each level's
 * descriptor replaces the one before it. make_folders_below enters the last part as well.
 * move_below instead renames or hard-links the source into the final parent folder.
 */
#include "platform/place_below.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fd.hpp"

namespace quorvel::platform {

namespace {

// Empty and "." parts are dropped; ".." is kept. For "a//./b/" the result is {"a", "b"}. The loop
// runs while start ≤ size so that the last part is read, and the npos from find is clamped to the
// size. An empty path yields no parts.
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

// The first `count` parts joined by '/', used only in messages: for {"a", "b", "c"} and count 2
// this gives "a/b".
std::string shown(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + parts[i];
    return path;
}

// The root is opened as an ordinary path, links included, since it is taken as given.
Result<UniqueFd> open_root(const std::string& root) {
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return fail(root + ": " + std::strerror(errno));
    return fd;
}

// The folder `name` inside the open folder `dir`, opened without following
// a link; made (mode 0700) when missing and `create`. `path` names it in
// errors.
Result<UniqueFd> enter(int dir, const std::string& name, const std::string& path, bool create, bool replace_links) {
    // A few rounds: a name that is made or removed between two calls is
    // looked at again.
    for (int round = 0; round < 4; ++round) {
        // O_NOFOLLOW makes a link fail with ELOOP, and O_DIRECTORY makes any other non-folder fail
        // with ENOTDIR. Both cases are examined below.
        UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) return fd;
        const int error = errno;
        if (error == ENOENT && create) {
            // EEXIST means another process made the name in between. The next round opens whatever
            // is there now.
            if (::mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST)
                return fail(path + ": " + std::strerror(errno));
            continue;
        }
        if (error != ELOOP && error != ENOTDIR) return fail(path + ": " + std::strerror(error));
        struct stat st {};
        // A failing lstat here means the name changed again, so the open is retried.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISLNK(st.st_mode)) return fail(path + " is not a folder");
        if (!replace_links) return fail(path + " is a link; not restoring through it");
        // After the link is removed, the next round makes the folder when `create` is set.
        // Otherwise the open fails with ENOENT.
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
            return fail("could not remove the link " + path + ": " + std::strerror(errno));
    }
    return fail(path + " keeps changing while it is restored");
}

// The open parent folder of the last part, walked from the root.
Result<UniqueFd> open_parent(const std::string& root, const std::vector<std::string>& parts, bool create,
                             bool replace_links) {
    // Only the first size - 1 parts are entered, so for a one-part path the root itself is the
    // parent. The i + 1 test keeps an empty list from underflowing.
    auto dir = open_root(root);
    if (!dir) return dir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto next = enter(dir->get(), parts[i], shown(parts, i + 1), create, replace_links);
        if (!next) return next;
        *dir = std::move(*next);
    }
    return dir;
}

}  // namespace

Status make_folders_below(const std::string& root, const std::string& relative, bool replace_links) {
    const auto parts = parts_of(relative);
    // An empty or "."-only path asks for no folders and succeeds.
    if (parts.empty()) return {};
    auto parent = open_parent(root, parts, true, replace_links);
    if (!parent) return fail(std::move(parent.error()));
    auto last = enter(parent->get(), parts.back(), shown(parts, parts.size()), true, replace_links);
    if (!last) return fail(std::move(last.error()));
    return {};
}

Result<Placed> move_below(const std::string& from, const std::string& root, const std::string& relative, bool replace) {
    const auto parts = parts_of(relative);
    if (parts.empty()) return fail("nothing to restore to");
    auto parent = open_parent(root, parts, false, false);
    if (!parent) return fail(std::move(parent.error()));
    // Points into `parts`, which outlives every use of it below.
    const char* name = parts.back().c_str();
    if (replace) {
        // POSIX rename replaces an existing file or link of that name in one step, without
        // following a link. `from` is resolved against the current folder.
        if (::renameat(AT_FDCWD, from.c_str(), parent->get(), name) != 0) return fail(std::strerror(errno));
        return Placed::Done;
    }
    // Without AT_SYMLINK_FOLLOW a link is linked as the link itself; an
    // existing name, of whatever kind, is never replaced.
    if (::linkat(AT_FDCWD, from.c_str(), parent->get(), name, 0) == 0) return Placed::Done;
    // Neither name is changed in this case. On success linkat also leaves `from` in place, so the
    // file then has both names.
    if (errno == EEXIST) return Placed::Kept;
    return fail(std::strerror(errno));
}

}  // namespace quorvel::platform
