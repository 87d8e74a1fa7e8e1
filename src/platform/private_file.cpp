/*
 * Creates or truncates the file with mode 0600, then forces that mode with fchmod, since open
 * applies its mode only to a newly created file. Afterwards it writes the contents by path.
 */
#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"

namespace quorvel::platform {

Status write_private_file(const std::string& path, std::string_view contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::string(std::strerror(errno)));
    const int changed = ::fchmod(fd, 0600);
    // Saved before close, which may change errno.
    const int chmod_error = errno;
    ::close(fd);
    if (changed != 0) return fail(std::string(std::strerror(chmod_error)));
    return write_file(path, contents);
}

}  // namespace quorvel::platform
