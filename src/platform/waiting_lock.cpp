#include "platform/waiting_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace quorvel::platform {

struct WaitingLockAccess {
    static WaitingLock make(UniqueFd fd) { return WaitingLock(std::move(fd)); }
};

namespace {

std::unexpected<LockWaitError> unavailable(int e) {
    if (e == ELOOP)
        return std::unexpected(LockWaitError{WaitEnd::Unavailable, "it is a symbolic link; not following it"});
    return std::unexpected(LockWaitError{WaitEnd::Unavailable, std::strerror(e)});
}

}  // namespace

std::expected<WaitingLock, LockWaitError> wait_for_lock(const std::string& path, LockMode mode,
                                                        std::chrono::milliseconds limit,
                                                        const std::function<bool()>& stop) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    // A lock file made by another user may be read-only for us; flock does not
    // need write access.
    if (!fd.valid() && (errno == EACCES || errno == EROFS))
        fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return unavailable(errno);
    // A file made by an older version was open to everyone.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        (void)::fchmod(fd.get(), 0600);

    // Polled rather than blocking: a blocking flock is restarted after a
    // signal, so a stop could not end the wait.
    const int op = (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (::flock(fd.get(), op) == 0) return WaitingLockAccess::make(std::move(fd));
        const int e = errno;
        if (e != EWOULDBLOCK && e != EINTR) return unavailable(e);
        if (stop && stop()) return std::unexpected(LockWaitError{WaitEnd::Stopped, {}});
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(LockWaitError{WaitEnd::TimedOut, {}});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quorvel::platform
