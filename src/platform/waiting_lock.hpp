#pragma once
// A shared or exclusive lock on a file that waits until it is granted, for
// short critical sections between cooperating processes (the history log's
// appenders and its trimmer). Held by the open file: released when the handle
// is destroyed or the process ends.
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
    friend Result<WaitingLock> wait_for_lock(const std::string& path, LockMode mode);
    explicit WaitingLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// Opens the file (creating it, never truncating; read-only when it cannot be
// opened for writing) and waits for the lock. The error is the operating
// system's description.
Result<WaitingLock> wait_for_lock(const std::string& path, LockMode mode);

}  // namespace quorvel::platform
