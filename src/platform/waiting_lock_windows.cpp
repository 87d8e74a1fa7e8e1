// Windows form of the waiting lock: LockFileEx with the fail-immediately flag,
// tried again every few milliseconds until the limit, shared or exclusive,
// over the whole file, kept as a C runtime descriptor so that closing it
// releases the lock.
#include <windows.h>

#include <io.h>

#include <optional>
#include <thread>
#include <utility>

#include "platform/waiting_lock.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

struct WaitingLockAccess {
    static WaitingLock make(UniqueFd fd) { return WaitingLock(std::move(fd)); }
};

std::expected<WaitingLock, LockWaitError> wait_for_lock(const std::string& path, LockMode mode,
                                                        std::chrono::milliseconds limit,
                                                        const std::function<bool()>& stop) {
    const std::wstring wide = windows::widen(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A lock file that is read-only for us can still be locked.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(LockWaitError{WaitEnd::Unavailable, windows::error_text(GetLastError())});
    const DWORD flags = (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) break;
        const DWORD e = GetLastError();
        std::optional<WaitEnd> end;
        if (e != ERROR_LOCK_VIOLATION)
            end = WaitEnd::Unavailable;
        else if (stop && stop())
            end = WaitEnd::Stopped;
        else if (std::chrono::steady_clock::now() >= deadline)
            end = WaitEnd::TimedOut;
        if (end) {
            CloseHandle(file);
            return std::unexpected(LockWaitError{*end, *end == WaitEnd::Unavailable ? windows::error_text(e) : ""});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (fd < 0) {
        CloseHandle(file);
        return std::unexpected(LockWaitError{WaitEnd::Unavailable, "no C runtime descriptor for the lock file"});
    }
    return WaitingLockAccess::make(UniqueFd(fd));
}

}  // namespace quorvel::platform
