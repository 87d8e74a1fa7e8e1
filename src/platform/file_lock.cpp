#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {

struct FileLockAccess {
    static FileLock make(UniqueFd fd) { return FileLock(std::move(fd)); }
};

std::expected<FileLock, LockError> try_lock_file(const std::string& path) {
    // Owner-only, and never through a link: a lock file that others could
    // open is one they could lock against this user.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        const int e = errno;
        if (e == ELOOP) return std::unexpected(LockError{LockFailure::Open, "it is a symbolic link; not following it"});
        return std::unexpected(LockError{LockFailure::Open, std::strerror(e)});
    }
    // A file made by an older version was 0644.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        (void)::fchmod(fd.get(), 0600);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLockAccess::make(std::move(fd));
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EWOULDBLOCK) return std::unexpected(LockError{LockFailure::Busy, {}});
        return std::unexpected(LockError{LockFailure::Lock, std::strerror(e)});
    }
}

}  // namespace quorvel::platform
