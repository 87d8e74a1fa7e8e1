// Windows form of the program's environment: variables through the UTF-16
// API (so values are exact Unicode, not the ANSI code page), the executable's
// path from GetModuleFileNameW, and PATH lookup with the executable
// extensions.
#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/environment.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

namespace {
std::optional<std::wstring> get_env_wide(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
}  // namespace

std::optional<std::string> get_env(const char* name) {
    auto v = get_env_wide(windows::widen(name).c_str());
    if (!v) return std::nullopt;
    return windows::narrow(*v);
}

void set_env(const char* name, const std::string& value) {
    SetEnvironmentVariableW(windows::widen(name).c_str(), windows::widen(value).c_str());
}

void unset_env(const char* name) {
    SetEnvironmentVariableW(windows::widen(name).c_str(), nullptr);
}

std::optional<std::string> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return windows::narrow(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// Windows keeps no home folder of its own for a process without USERPROFILE
// that this program could trust more than the temporary folder.
std::optional<std::string> account_home_folder() {
    return std::nullopt;
}

char path_separator() {
    return '\\';
}

std::string temp_folder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
    std::wstring folder(buffer, n);
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return windows::narrow(folder);
}

// A name without an extension is looked up as name.exe, then name.com, as
// CreateProcess would; a name with one as it is. The folders are those of
// PATH only: the current folder is not searched unless PATH names it.
std::optional<std::string> find_on_path(const std::string& name) {
    const std::wstring wide_name = windows::widen(name);
    std::vector<std::wstring> names;
    if (std::filesystem::path(wide_name).has_extension()) {
        names.push_back(wide_name);
    } else {
        names.push_back(wide_name + L".exe");
        names.push_back(wide_name + L".com");
    }
    if (wide_name.find_first_of(L"\\/:") != std::wstring::npos) {
        for (const auto& n : names)
            if (is_file(n)) return windows::narrow(n);
        return std::nullopt;
    }
    const std::wstring path = get_env_wide(L"PATH").value_or(L"");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(L';', start);
        std::wstring folder = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // A folder may be written in double quotes (it may hold a ';').
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        if (!folder.empty()) {
            if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
            for (const auto& n : names)
                if (is_file(folder + n)) return windows::narrow(folder + n);
        }
        if (end == std::wstring::npos) return std::nullopt;
        start = end + 1;
    }
}

void prepend_tool_path() {
    auto exe = executable_path();
    if (!exe) return;
    const auto cut = exe->find_last_of("\\/");
    if (cut == std::string::npos || cut == 0) return;
    const std::string folder = exe->substr(0, cut);
    std::string value = folder + "\\usr\\bin;" + folder;
    if (auto old = get_env("PATH")) value += ";" + *old;
    set_env("PATH", value);
}

}  // namespace quorvel::platform
