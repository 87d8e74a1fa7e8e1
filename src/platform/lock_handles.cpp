// Moving and destroying the two lock handles, the same on every system: a
// handle owns one open file descriptor, and release() (one per system) closes
// it, which gives up the lock.
#include <utility>

#include "platform/file_lock.hpp"
#include "platform/waiting_lock.hpp"

namespace quorvel::platform {

FileLock::FileLock(FileLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

WaitingLock::WaitingLock(WaitingLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

WaitingLock& WaitingLock::operator=(WaitingLock&& o) noexcept {
    if (this != &o) {
        release();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

WaitingLock::~WaitingLock() {
    release();
}

}  // namespace quorvel::platform
