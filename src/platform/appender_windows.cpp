// Windows form of the appender: a handle opened with append access only, so
// that every write goes to the end of the file in one piece, as O_APPEND does.
// Kept as a C runtime descriptor (_open_osfhandle).
#include <windows.h>

#include <io.h>

#include <utility>

#include "platform/appender.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

Result<Appender> Appender::open(const std::string& path) {
    HANDLE file = CreateFileW(windows::widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(windows::error_text(GetLastError()));
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
    if (fd < 0) {
        CloseHandle(file);
        return fail("no C runtime descriptor for the file");
    }
    return Appender(UniqueFd(fd));
}

// Not const: it changes the file behind the descriptor.
// NOLINTNEXTLINE(readability-make-member-function-const)
Status Appender::write(std::string_view bytes) {
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_.get()));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file, bytes.data() + done, chunk, &put, nullptr))
            return fail(windows::error_text(GetLastError()));
        if (put == 0) return fail("write accepted no bytes");
        done += put;
    }
    return {};
}

}  // namespace quorvel::platform
