/*
 * POSIX form of the appender: the file is opened with O_APPEND, so each write lands at the current
 * end of the file. write loops over short writes until the whole buffer is taken. open hands the
 * descriptor to a private constructor only after it opened.
 */
#include "platform/appender.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quorvel::platform {

Result<Appender> Appender::open(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd.valid()) return fail(std::strerror(errno));
    return Appender(std::move(fd));
}

// Not const: it changes the file behind the descriptor.
// NOLINTNEXTLINE(readability-make-member-function-const)
Status Appender::write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Each pass writes what is left from offset done. For 100 bytes with a first write of 60,
        // a second call writes 40 starting at byte 60.
        const ssize_t w = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        // A count of zero would make the loop repeat forever, so it is reported as an error.
        if (w == 0) return fail("write accepted no bytes");
        done += static_cast<std::size_t>(w);
    }
    return {};
}

}  // namespace quorvel::platform
