#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {

struct FileLockAccess {
    static FileLock make(int fd) { return FileLock(fd); }
};

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::expected<FileLock, LockError> try_lock_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(LockError{LockFailure::Open, std::strerror(errno)});
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLockAccess::make(fd);
        const int e = errno;
        if (e == EINTR) continue;
        ::close(fd);
        if (e == EWOULDBLOCK) return std::unexpected(LockError{LockFailure::Busy, {}});
        return std::unexpected(LockError{LockFailure::Lock, std::strerror(e)});
    }
}

}  // namespace quorvel::platform
