#include "platform/waiting_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {

void WaitingLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<WaitingLock> wait_for_lock(const std::string& path, LockMode mode) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file made by another user may be read-only for us; flock does not
    // need write access.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    const int op = mode == LockMode::Shared ? LOCK_SH : LOCK_EX;
    while (::flock(fd, op) != 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        ::close(fd);
        return fail(std::strerror(e));
    }
    return WaitingLock(fd);
}

}  // namespace quorvel::platform
