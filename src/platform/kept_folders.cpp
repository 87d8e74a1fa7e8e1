/*
 * Records the owner, mode, and access and modification times of folders that already exist, and
 * puts them back later. record walks each entry's path one part at a time below the root and calls
 * add for every folder it meets. add stores one Folder for each directory it can lstat and, for an
 * entry's last part, for every folder inside it as well. give_back reads folders_ afterwards,
 * reopens each path without following links, and restores whatever differs.
 */
#include "platform/kept_folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "platform/fd.hpp"
#include "platform/fs_text.hpp"

namespace quorvel::platform {

void KeptFolders::add(const std::string& path, bool with_contents) {
    // Depth first with a list of folders still to look into, not recursion:
    // a deep tree must not run out of stack.
    std::vector<std::string> pending = {path};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        struct stat st {};
        // lstat does not follow links, so a link to a folder fails S_ISDIR and is skipped, as is
        // anything that cannot be looked at.
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
        // type bits, so the comparison in give_back works on the same bits.
        folders_.push_back({folder, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                            static_cast<std::uint32_t>(st.st_mode & 07777), static_cast<std::uint32_t>(st.st_uid),
                            static_cast<std::uint32_t>(st.st_gid), st.st_atim.tv_sec, st.st_atim.tv_nsec,
                            st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
        if (!with_contents) continue;
        std::error_code ec;
        std::filesystem::directory_iterator it(fs_path(folder), ec);
        // Every entry is pushed, files included, and the lstat check on popping drops what is not
        // a folder; an iteration error ends the listing quietly.
        for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec))
            pending.push_back(fs_text(it->path()));
    }
}

KeptFolders KeptFolders::record(const std::string& root, const std::vector<std::string>& entries) {
    KeptFolders kept;
    kept.add(root, false);
    std::set<std::string> seen = {root};
    for (const std::string& entry : entries) {
        std::string path = root;
        std::size_t start = 0;
        // Walks the entry one '/'-separated part at a time. For "a//b" the empty part is skipped,
        // "a" is added without its contents, and "b", which ends at entry.size(), is added with
        // them.
        while (start <= entry.size()) {
            std::size_t end = entry.find('/', start);
            if (end == std::string::npos) end = entry.size();
            const std::string part = entry.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            path += "/" + part;
            const bool last = end == entry.size();
            // A folder inside a folder recorded with its contents is in already.
            if (!seen.insert(path).second) break;
            struct stat st {};
            // The walk stops at anything that is not a folder, links included, since going further
            // would mean following the link.
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
            kept.add(path, last);
        }
    }
    return kept;
}

std::size_t KeptFolders::give_back() const {
    std::vector<const Folder*> order;
    order.reserve(folders_.size());
    for (const Folder& f : folders_) order.push_back(&f);
    // A child's path is always longer than its parent's, so sorting by length puts each folder
    // before its parent; giving a parent a narrow mode first could shut out its children.
    std::stable_sort(order.begin(), order.end(),
                     [](const Folder* a, const Folder* b) { return a->path.size() > b->path.size(); });
    std::size_t failed = 0;
    for (const Folder* f : order) {
        // Opened without following a link; a folder swapped for another
        // since it was recorded is left alone.
        const UniqueFd fd(::open(f->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // A folder that cannot be opened or examined is skipped without being counted as failed.
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) continue;
        if (static_cast<std::uint64_t>(st.st_dev) != f->device || static_cast<std::uint64_t>(st.st_ino) != f->inode)
            continue;
        bool ok = true;
        // Each call sits to the left of && so it still runs after an earlier step has failed; each
        // folder adds at most one to failed.
        if (st.st_uid != f->uid || st.st_gid != f->gid) ok = ::fchown(fd.get(), f->uid, f->gid) == 0 && ok;
        if ((st.st_mode & 07777) != f->mode) ok = ::fchmod(fd.get(), static_cast<mode_t>(f->mode)) == 0 && ok;
        // times[0] is the access time and times[1] the modification time, in the order futimens
        // expects.
        struct timespec times[2]{};
        times[0].tv_sec = static_cast<time_t>(f->atime_s);
        times[0].tv_nsec = static_cast<long>(f->atime_ns);
        times[1].tv_sec = static_cast<time_t>(f->mtime_s);
        times[1].tv_nsec = static_cast<long>(f->mtime_ns);
        ok = ::futimens(fd.get(), times) == 0 && ok;
        if (!ok) ++failed;
    }
    return failed;
}

}  // namespace quorvel::platform
