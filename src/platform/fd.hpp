#pragma once
// Sole owner of an open file descriptor: closed when the owner is destroyed
// or given another one, handed on by moving, never copied.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <utility>

namespace quorvel::platform {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { close(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }

    // Closes now, ignoring the result (a reader's end, an error path).
    void close() {
        if (fd_ >= 0) close_fd(fd_);
        fd_ = -1;
    }

    // Closes now and gives close's result: for a file just written, where a
    // failed close can mean the data did not reach the disk.
    [[nodiscard]] int close_checked() { return fd_ >= 0 ? close_fd(std::exchange(fd_, -1)) : 0; }

private:
    // The C runtime's descriptors on Windows (a file handle made one with
    // _open_osfhandle), the system's elsewhere.
    static int close_fd(int fd) {
#ifdef _WIN32
        return ::_close(fd);
#else
        return ::close(fd);
#endif
    }

    int fd_ = -1;
};

}  // namespace quorvel::platform
