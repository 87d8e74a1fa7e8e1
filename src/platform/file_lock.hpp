#pragma once
// An exclusive, non-blocking lock held by an open file: released when the
// handle is destroyed or the process ends.
#include <string>
#include <utility>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace quorvel::platform {

class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& o) noexcept = default;
    FileLock& operator=(FileLock&& o) noexcept = default;
    ~FileLock() = default;

    [[nodiscard]] bool held() const { return fd_.valid(); }
    void release() { fd_.close(); }

private:
    friend struct FileLockAccess;
    explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

enum class LockFailure { Open, Busy, Lock };

struct LockError {
    LockFailure kind;
    std::string os_message;
};

// Opens (creating, never truncating) and locks the file without waiting.
std::expected<FileLock, LockError> try_lock_file(const std::string& path);

}  // namespace quorvel::platform
