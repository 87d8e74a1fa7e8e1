#include "platform/appender.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {

Appender::Appender(Appender&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

Appender& Appender::operator=(Appender&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

Appender::~Appender() {
    if (fd_ >= 0) ::close(fd_);
}

Result<Appender> Appender::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return fail(std::strerror(errno));
    return Appender(fd);
}

// Not const: it changes the file behind the descriptor.
// NOLINTNEXTLINE(readability-make-member-function-const)
Status Appender::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        if (w == 0) return fail("write accepted no bytes");
        done += static_cast<std::size_t>(w);
    }
    return {};
}

}  // namespace quorvel::platform
