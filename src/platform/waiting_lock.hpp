#pragma once
// A shared or exclusive lock on a file that waits until it is granted, for
// short critical sections between cooperating processes (the history log's
// appenders and its trimmer). Held by the open file: released when the handle
// is destroyed or the process ends. The wait has a limit and can be cut short,
// so a holder that never lets go cannot keep the program from ending.
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace quorvel::platform {

enum class LockMode { Shared, Exclusive };

class WaitingLock {
public:
    WaitingLock() = default;
    WaitingLock(const WaitingLock&) = delete;
    WaitingLock& operator=(const WaitingLock&) = delete;
    WaitingLock(WaitingLock&& o) noexcept = default;
    WaitingLock& operator=(WaitingLock&& o) noexcept = default;
    ~WaitingLock() = default;

    [[nodiscard]] bool held() const { return fd_.valid(); }
    void release() { fd_.close(); }

private:
    friend struct WaitingLockAccess;
    explicit WaitingLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

enum class WaitEnd {
    Unavailable,  // the file cannot be opened or locked (os_message says why)
    TimedOut,     // another holder kept it for the whole limit
    Stopped,      // `stop` asked to give up
};

struct LockWaitError {
    WaitEnd end;
    std::string os_message;
};

// Opens the file (creating it with mode 0600, never truncating, never through
// a link; read-only when it cannot be opened for writing) and waits for the
// lock for at most `limit`, asking `stop` every few milliseconds whether to
// give up.
std::expected<WaitingLock, LockWaitError> wait_for_lock(const std::string& path, LockMode mode,
                                                        std::chrono::milliseconds limit,
                                                        const std::function<bool()>& stop);

}  // namespace quorvel::platform
