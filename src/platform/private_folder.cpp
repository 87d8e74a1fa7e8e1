/*
 * Manages folders private to the current user. One is a runtime parent under XDG_RUNTIME_DIR, or a
 * per-uid name in the temp folder, which must be a real folder owned by this user with no group or
 * other access. Per-process folders inside it are named "{pid}-" plus the six characters mkdtemp
 * fills in. orphaned_private_folders finds the ones whose process no longer runs.
 * ensure_own_folder makes any given folder and tightens its mode instead of refusing it.
 */
#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace quorvel::platform {

namespace {

Status check_private(const std::string& path) {
    struct stat st {};
    // lstat is used so that a link at the path fails the folder test below instead of being
    // followed.
    if (::lstat(path.c_str(), &st) != 0) return fail(path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail(path + " is not a folder");
    if (st.st_uid != ::getuid()) return fail(path + " belongs to another user");
    // Any group or other permission bit fails the check; the mode is not changed here.
    if ((st.st_mode & 077) != 0) return fail(path + " is open to other users (mode must be 0700)");
    return {};
}

// The process id a folder name "{pid}-XXXXXX" starts with, 0 when the name
// has another form.
pid_t owner_of(std::string_view name) {
    const auto dash = name.find('-');
    // E.g. "4242-a1B2c3" gives 4242. Both "-abcdef" (no digits) and "12-abc" (a suffix that is not
    // six long) give 0.
    if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 6) return 0;
    pid_t pid = 0;
    for (const char c : name.substr(0, dash)) {
        // Stops once the value passes 10^8, before the next digit: at most 100000000 · 10 + 9,
        // which still fits in a 32-bit pid_t.
        if (c < '0' || c > '9' || pid > 100'000'000) return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

bool process_runs(pid_t pid) {
    // Signal 0 only checks the process. EPERM means it exists but belongs to another user, while
    // ESRCH means it is gone.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

bool can_share_ssh_connections() {
    return true;
}

Result<std::string> private_runtime_parent() {
    const auto runtime = get_env("XDG_RUNTIME_DIR");
    // Only an absolute path to an existing folder is used. Otherwise a name carrying the uid keeps
    // users apart inside the shared temp folder.
    const bool usable = runtime && runtime->starts_with('/') && is_directory(*runtime);
    const std::string parent =
        usable ? join_path(*runtime, "quorvel") : join_path(temp_folder(), "quorvel-" + std::to_string(::getuid()));
    // An existing parent is accepted here, and check_private then decides whether it can be used.
    if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return fail(parent + ": " + std::strerror(errno));
    if (auto st = check_private(parent); !st) return std::unexpected(std::move(st.error()));
    return parent;
}

Status ensure_own_folder(const std::string& path) {
    // Errors are ignored here and show up in the mkdir that follows.
    if (const std::string parent = parent_of(path); !parent.empty()) (void)create_folders(parent);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return fail("it is a symbolic link; not following it");
    if (!S_ISDIR(st.st_mode)) return fail("it is not a folder");
    if (st.st_uid != ::getuid()) return fail("it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    // The mode is set to 0700 only when group or other bits are present.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return fail(std::strerror(errno));
    return {};
}

Result<std::string> make_private_folder(const std::string& parent) {
    // The same "{pid}-XXXXXX" form that owner_of reads back. mkdtemp replaces the X's in place
    // through data().
    std::string path = join_path(parent, std::to_string(::getpid()) + "-XXXXXX");
    if (::mkdtemp(path.data()) == nullptr) return fail(parent + ": " + std::strerror(errno));
    return path;
}

std::vector<std::string> orphaned_private_folders(const std::string& parent) {
    std::vector<std::string> out;
    auto names = folder_entries(parent);
    if (!names) return out;
    for (const auto& name : *names) {
        const pid_t pid = owner_of(name);
        // Skips names of another form, this process's own folders, and folders whose pid is
        // running. A pid that has been reused by an unrelated process also keeps its folder off
        // the list.
        if (pid <= 0 || pid == ::getpid() || process_runs(pid)) continue;
        out.push_back(join_path(parent, name));
    }
    return out;
}

}  // namespace quorvel::platform
