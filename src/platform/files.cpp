/*
 * POSIX forms of the file helpers. Existence and type checks go through stat and lstat, and
 * whole-file reading and writing through raw descriptors. Folder creation, removal and listing go
 * through std::filesystem. Each failure becomes an Error whose message is the system's
 * description, from strerror or the error_code's message. write_file and append_file share
 * write_all, which keeps writing until every byte is taken.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/fd.hpp"

namespace quorvel::platform {

namespace {
std::string os_error(int e) {
    return std::strerror(e);
}

}  // namespace

// Returns an empty view: no extra hint is added to a missing-path message here.
std::string_view missing_path_hint() {
    return {};
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool path_metadata_readable(const std::string& path) {
    struct stat st {};
    // stat fails on a link whose target is missing, while lstat still reads the link itself, so a
    // dangling link counts as readable.
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool readable_by_group_or_others(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_symbolic_link(const std::string& path) {
    struct stat st {};
    // lstat looks at the path itself, so a link counts here even when its target is missing.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<std::vector<std::string>> folder_entries(const std::string& path) {
    std::error_code ec;
    std::vector<std::string> names;
    // Iteration stops at the first error, whether in opening the folder or in stepping through it,
    // and the names read so far are then dropped.
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return fail(ec.message());
    // Sorting makes the order independent of the order in which the directory gives entries back.
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> read_file(const std::string& path) {
    UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.valid()) return fail(os_error(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(f.get(), buf, sizeof buf);
        if (r < 0) {
            // A read interrupted by a signal is retried instead of failing.
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (r == 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

namespace {
Status write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        // A write that takes no bytes would loop forever, so it ends as an error.
        if (w == 0) return fail("write accepted no bytes");
        done += static_cast<size_t>(w);
    }
    return {};
}
}  // namespace

Status write_file(const std::string& path, std::string_view contents, Access access) {
    const bool private_file = access == Access::OwnerOnly;
    // Truncates an existing file. A new one gets 0600 for OwnerOnly, otherwise 0666 less the
    // umask.
    UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, private_file ? 0600 : 0666));
    if (!f.valid()) return fail(os_error(errno));
    // The mode of a new file is set by open; an existing one keeps its mode,
    // so it is narrowed here, before anything is written to it.
    if (private_file && ::fchmod(f.get(), 0600) != 0) return fail(os_error(errno));
    auto st = write_all(f.get(), contents);
    if (!st) return st;
    // close's result is checked because a failing close can mean the written data did not reach
    // the file.
    if (f.close_checked() != 0) return fail(os_error(errno));
    return {};
}

Status append_file(const std::string& path, std::string_view bytes) {
    // Opens and closes the file on each call, creating it with 0666 less the umask.
    UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!f.valid()) return fail(os_error(errno));
    return write_all(f.get(), bytes);
}

Result<long long> file_size(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(os_error(errno));
    return static_cast<long long>(st.st_size);
}

Status rename_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error(errno));
    return {};
}

Status remove_file(const std::string& path) {
    std::error_code ec;
    // remove returns false without an error when the path is already gone, so a missing file is
    // not a failure.
    if (!std::filesystem::remove(path, ec) && ec) return fail(ec.message());
    return {};
}

Status remove_tree(const std::string& path) {
    std::error_code ec;
    // An entry that another process removes meanwhile (the control socket an
    // ssh master unlinks as it exits) ends remove_all with "no such file"
    // before the folder itself goes: the tree is then walked again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ec.clear();
        std::filesystem::remove_all(path, ec);
        // Any other outcome, success included, stops the retries. After three "no such file"
        // results, that error is returned.
        if (ec != std::errc::no_such_file_or_directory) break;
    }
    if (ec) return fail(ec.message());
    return {};
}

TemporaryFolder::~TemporaryFolder() {
    // Errors are ignored, since a destructor cannot report them.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Result<std::string> absolute_path(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return fail(ec.message());
    // lexically_normal drops "." and ".." parts without touching the disk, so "/a/./b/../c"
    // becomes "/a/c"; links are not resolved.
    return abs.lexically_normal().string();
}

Status create_folders(const std::string& path, Access access) {
    // AsUmaskAllows leaves the modes to create_directories and the umask.
    if (access == Access::AsUmaskAllows) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) return fail(ec.message());
        return {};
    }
    // Each missing folder from the top down, made with its mode at once.
    const std::filesystem::path full(path);
    std::filesystem::path sofar;
    for (const auto& part : full) {
        sofar /= part;
        // The root "/" is skipped, and so is the empty part that a trailing slash yields.
        if (part.empty() || part == sofar.root_path()) continue;
        // An existing folder is accepted with its own mode; only folders made here get 0700.
        // EEXIST also lets through a file of that name, which the next mkdir or the check below
        // catches.
        if (::mkdir(sofar.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return fail(os_error(errno));
    }
    // The last part may exist as something other than a folder, which mkdir's EEXIST let through.
    if (!is_directory(path)) return fail(path + " is not a folder");
    return {};
}

Status make_symbolic_link(const std::string& target, const std::string& path) {
    // target is stored as written: it may be relative or not exist.
    if (::symlink(target.c_str(), path.c_str()) != 0) return fail(os_error(errno));
    return {};
}

}  // namespace quorvel::platform
