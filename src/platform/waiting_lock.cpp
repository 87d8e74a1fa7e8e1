#include "platform/waiting_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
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

void on_tick(int /*sig*/) {}

// While it lives, a blocking call is interrupted every 20 ms (SIGALRM from an
// interval timer, handled without SA_RESTART), so the waiter can look at the
// clock and at a stop request. The stop signals themselves restart the call.
class Ticker {
public:
    Ticker() {
        struct sigaction act {};
        act.sa_handler = on_tick;
        sigemptyset(&act.sa_mask);
        ::sigaction(SIGALRM, &act, &previous_);
        const itimerval every{{0, 20'000}, {0, 20'000}};
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Ticker() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &previous_, nullptr);
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    struct sigaction previous_ {};
};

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

    const int op = mode == LockMode::Shared ? LOCK_SH : LOCK_EX;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (::flock(fd.get(), op | LOCK_NB) == 0) return WaitingLockAccess::make(std::move(fd));
    if (errno != EWOULDBLOCK && errno != EINTR) return unavailable(errno);
    // A blocking wait, so that the lock is granted as soon as it is free (a
    // poll can miss every short gap between other holders), cut into short
    // pieces by the ticker.
    const Ticker ticker;
    for (;;) {
        if (stop && stop()) return std::unexpected(LockWaitError{WaitEnd::Stopped, {}});
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(LockWaitError{WaitEnd::TimedOut, {}});
        if (::flock(fd.get(), op) == 0) return WaitingLockAccess::make(std::move(fd));
        if (errno != EINTR) return unavailable(errno);
    }
}

}  // namespace quorvel::platform
