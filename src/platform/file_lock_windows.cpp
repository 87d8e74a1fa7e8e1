// Windows form of the target lock: LockFileEx, exclusive and failing at
// once, over the whole file. The handle is kept as a C runtime descriptor
// (_open_osfhandle), so closing it releases the lock as on other systems.
#include <windows.h>

#include <io.h>

#include <utility>

#include "platform/file_lock.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

struct FileLockAccess {
    static FileLock make(int fd) { return FileLock(UniqueFd(fd)); }
};

std::expected<FileLock, LockError> try_lock_file(const std::string& path) {
    // Shared for reading, writing and deleting, so other runs can open it too.
    HANDLE file =
        CreateFileW(windows::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(LockError{LockFailure::Open, windows::error_text(GetLastError())});
    }
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD e = GetLastError();
        CloseHandle(file);
        if (e == ERROR_LOCK_VIOLATION) return std::unexpected(LockError{LockFailure::Busy, {}});
        return std::unexpected(LockError{LockFailure::Lock, windows::error_text(e)});
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (fd < 0) {
        CloseHandle(file);
        return std::unexpected(LockError{LockFailure::Lock, "no C runtime descriptor for the lock file"});
    }
    return FileLockAccess::make(fd);
}

}  // namespace quorvel::platform
