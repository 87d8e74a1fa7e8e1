#include "platform/waiting_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {

Result<WaitingLock> wait_for_lock(const std::string& path, LockMode mode) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    // A lock file made by another user may be read-only for us; flock does not
    // need write access.
    if (!fd.valid() && (errno == EACCES || errno == EROFS)) fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(std::strerror(errno));
    const int op = mode == LockMode::Shared ? LOCK_SH : LOCK_EX;
    while (::flock(fd.get(), op) != 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        return fail(std::strerror(e));
    }
    return WaitingLock(std::move(fd));
}

}  // namespace quorvel::platform
