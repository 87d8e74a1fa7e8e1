// Windows form of the waiting lock: LockFileEx without the fail-immediately
// flag, shared or exclusive, over the whole file, kept as a C runtime
// descriptor so that closing it releases the lock.
#include <windows.h>

#include <io.h>

#include <utility>

#include "platform/waiting_lock.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

Result<WaitingLock> wait_for_lock(const std::string& path, LockMode mode) {
    const std::wstring wide = windows::widen(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A lock file that is read-only for us can still be locked.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(windows::error_text(GetLastError()));
    OVERLAPPED whole{};
    const DWORD flags = mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (!LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD e = GetLastError();
        CloseHandle(file);
        return fail(windows::error_text(e));
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (fd < 0) {
        CloseHandle(file);
        return fail("no C runtime descriptor for the lock file");
    }
    return WaitingLock(UniqueFd(fd));
}

}  // namespace quorvel::platform
