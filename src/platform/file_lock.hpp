#pragma once
// An exclusive, non-blocking lock held by an open file: released when the
// handle is destroyed or the process ends.
#include <string>

#include "platform/error.hpp"

namespace quorvel::platform {

class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& o) noexcept;
    FileLock& operator=(FileLock&& o) noexcept;
    ~FileLock();

    [[nodiscard]] bool held() const { return fd_ >= 0; }
    void release();

private:
    friend struct FileLockAccess;
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

enum class LockFailure { Open, Busy, Lock };

struct LockError {
    LockFailure kind;
    std::string os_message;
};

// Opens (creating, never truncating) and locks the file without waiting.
std::expected<FileLock, LockError> try_lock_file(const std::string& path);

}  // namespace quorvel::platform
