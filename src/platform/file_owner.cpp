/*
 * POSIX form of read_file_with_owner. One descriptor serves both fstat and the reads, so owner and
 * mode describe the very file whose bytes are returned, even if the path is replaced meanwhile.
 * The owner fields are filled from the stat result before any byte is read.
 */
#include "platform/file_owner.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fd.hpp"

namespace quorvel::platform {

namespace {

// Looks up the account name for the uid. An unknown uid or a failed lookup gives the uid in
// decimal, so 1001 becomes "1001".
std::string account_name(uid_t uid) {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name) return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

Result<OwnedFile> read_file_with_owner(const std::string& path) {
    UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f.valid()) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(f.get(), &st) != 0) return fail(std::strerror(errno));
    OwnedFile out;
    out.owner.uid = st.st_uid;
    out.owner.name = account_name(st.st_uid);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, so a 0644
    // regular file gives 0644.
    out.owner.mode = st.st_mode & 07777;
    out.owner.is_caller = st.st_uid == ::getuid();
    out.owner.is_root = st.st_uid == 0;
    // Only the group and others write bits count, not the owner's: 0664 sets the flag and 0644
    // does not.
    out.owner.writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(f.get(), buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(std::strerror(errno));
        }
        // A read of zero bytes marks the end of the file.
        if (r == 0) break;
        out.bytes.append(buf, static_cast<size_t>(r));
    }
    return out;
}

}  // namespace quorvel::platform
