// Windows form of the file operations: wide-character API calls on the UTF-8
// paths, whole-file reads and writes through handles (binary: no line-end
// translation), and std::filesystem through UTF-8 conversions.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/files.hpp"
#include "platform/fs_text.hpp"
#include "platform/wide_windows.hpp"

namespace quorvel::platform {

namespace {

// Must run straight after the failing call, before any other API call can replace the thread's
// last-error code.
std::string last_error_text() {
    return windows::error_text(GetLastError());
}

// GetFileAttributesExW reports on the path itself, so a link yields its own attributes, not its
// target's; on failure the code stays in GetLastError for file_size to report.
std::optional<WIN32_FILE_ATTRIBUTE_DATA> attributes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(windows::widen(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return data;
}

// A handle that follows links, for the questions that follow them.
bool followed_exists(const std::string& path, bool* directory) {
    // OPEN_EXISTING follows links to their target, so a broken link fails here and counts as
    // missing. FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened, and metadata-only access with
    // every share mode still works on files that others hold open.
    HANDLE h = CreateFileW(windows::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok && directory) *directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return ok;
}

// Closes the handle on every return path; INVALID_HANDLE_VALUE, which CreateFileW returns on
// failure, marks it empty.
struct OwnedHandle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~OwnedHandle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

Status write_all(HANDLE h, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        // WriteFile takes a DWORD count, so writes go in pieces of at most 1 << 30 bytes: 3 GiB
        // takes three calls, and a short write resumes from done.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(h, bytes.data() + done, chunk, &put, nullptr)) return fail(last_error_text());
        // Without this check, a call that succeeds but takes nothing would loop forever.
        if (put == 0) return fail("write accepted no bytes");
        done += put;
    }
    return {};
}

}  // namespace

std::string_view missing_path_hint() {
    // A string literal lives for the whole program, so the view never dangles; it begins with a
    // space and a dash so that it reads on from the sentence it completes.
    return " — on Windows, Documents/Pictures are often under OneDrive (e.g. C:\\Users\\you\\OneDrive\\Documents)";
}

bool path_exists(const std::string& path) {
    return followed_exists(path, nullptr);
}

bool path_metadata_readable(const std::string& path) {
    return attributes(path).has_value();
}

bool is_regular_file(const std::string& path) {
    bool directory = false;
    return followed_exists(path, &directory) && !directory;
}

// Windows files have access lists, not mode bits: nothing here says that
// other users may read the file.
bool readable_by_group_or_others(const std::string& /*path*/) {
    return false;
}

bool is_directory(const std::string& path) {
    bool directory = false;
    return followed_exists(path, &directory) && directory;
}

bool is_symbolic_link(const std::string& path) {
    auto data = attributes(path);
    return data && (data->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<std::vector<std::string>> folder_entries(const std::string& path) {
    std::error_code ec;
    std::vector<std::string> names;
    // ec is checked after construction and after each increment; directory_iterator never yields
    // "." or "..".
    for (std::filesystem::directory_iterator it(fs_path(path), ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(fs_text(it->path().filename()));
    }
    // An error partway through drops the names gathered so far.
    if (ec) return fail(ec.message());
    // std::string compares bytes as unsigned, so UTF-8 names sort by code point rather than by
    // locale.
    std::sort(names.begin(), names.end());
    return names;
}

Result<std::string> read_file(const std::string& path) {
    OwnedHandle f{CreateFileW(windows::widen(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    // Every share mode is allowed, so the file can be read while another program writes, renames
    // or deletes it.
    if (f.h == INVALID_HANDLE_VALUE) return fail(last_error_text());
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(f.h, buf, sizeof buf, &got, nullptr)) return fail(last_error_text());
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

// Access::OwnerOnly: a file in the user's own folders is readable by that
// user (and administrators) through the inherited access list; there are no
// mode bits to narrow.
Status write_file(const std::string& path, std::string_view contents, Access /*access*/) {
    // CREATE_ALWAYS truncates an existing file; FILE_SHARE_READ lets others read it meanwhile but
    // not write to it.
    OwnedHandle f{CreateFileW(windows::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return fail(last_error_text());
    auto st = write_all(f.h, contents);
    if (!st) return st;
    // The handle is closed here rather than by OwnedHandle so that a failing close is reported;
    // exchange leaves INVALID_HANDLE_VALUE behind so the destructor does not close it a second
    // time.
    const HANDLE h = std::exchange(f.h, INVALID_HANDLE_VALUE);
    if (!CloseHandle(h)) return fail(last_error_text());
    return {};
}

Status append_file(const std::string& path, std::string_view bytes) {
    // With FILE_APPEND_DATA and no FILE_WRITE_DATA, every write lands at the current end of the
    // file; OPEN_ALWAYS creates a missing file.
    OwnedHandle f{CreateFileW(windows::widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return fail(last_error_text());
    return write_all(f.h, bytes);
}

Result<long long> file_size(const std::string& path) {
    auto data = attributes(path);
    if (!data) return fail(last_error_text());
    // Joins the two 32-bit halves of the size: a high part of 1 and a low part of 5 give
    // 4294967301 bytes.
    return (static_cast<long long>(data->nFileSizeHigh) << 32) | data->nFileSizeLow;
}

// Replaces an existing target, as rename(2) does.
Status rename_file(const std::string& from, const std::string& to) {
    if (!MoveFileExW(windows::widen(from).c_str(), windows::widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return fail(last_error_text());
    return {};
}

Status remove_file(const std::string& path) {
    std::error_code ec;
    // remove returns false with no error for a missing path, which counts as success; only a set
    // ec fails.
    if (!std::filesystem::remove(fs_path(path), ec) && ec) return fail(ec.message());
    return {};
}

Status remove_tree(const std::string& path) {
    std::error_code ec;
    // remove_all on a missing path removes nothing and sets no error.
    std::filesystem::remove_all(fs_path(path), ec);
    if (ec) return fail(ec.message());
    return {};
}

TemporaryFolder::~TemporaryFolder() {
    // A destructor has no way to return a failure, so errors are dropped, and the error_code
    // overload keeps this call from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(fs_path(path_), ignored);
}

Result<std::string> absolute_path(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(fs_path(path), ec);
    if (ec) return fail(ec.message());
    // lexically_normal folds "." and ".." by name, so C:\a\.\b\..\c becomes C:\a\c whatever any
    // links there point to.
    return fs_text(abs.lexically_normal());
}

// Access::OwnerOnly: folders made in the user's own folders inherit an
// access list that keeps other users out; there are no mode bits to set.
Status create_folders(const std::string& path, Access /*access*/) {
    std::error_code ec;
    // Existing folders are not an error: create_directories then returns false with ec left clear.
    std::filesystem::create_directories(fs_path(path), ec);
    if (ec) return fail(ec.message());
    return {};
}

Status make_symbolic_link(const std::string& target, const std::string& path) {
    std::error_code ec;
    std::filesystem::create_symlink(fs_path(target), fs_path(path), ec);
    if (ec) return fail(ec.message());
    return {};
}

}  // namespace quorvel::platform
