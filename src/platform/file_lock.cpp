#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {

struct FileLockAccess {
    static FileLock make(UniqueFd fd) { return FileLock(std::move(fd)); }
};

std::expected<FileLock, LockError> try_lock_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) return std::unexpected(LockError{LockFailure::Open, std::strerror(errno)});
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return FileLockAccess::make(std::move(fd));
        const int e = errno;
        if (e == EINTR) continue;
        if (e == EWOULDBLOCK) return std::unexpected(LockError{LockFailure::Busy, {}});
        return std::unexpected(LockError{LockFailure::Lock, std::strerror(e)});
    }
}

}  // namespace quorvel::platform
