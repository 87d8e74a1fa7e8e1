#pragma once
// Whole-file reads and writes, metadata queries and folder creation, with the
// operating system's error text as the failure.
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace quorvel::platform {

// True when the path exists (links followed; a broken link is missing).
bool path_exists(const std::string& path);
// Where this system often keeps a user's folders when a path written for
// them is not found, as the end of "Check the exact path…"; empty where
// there is nothing to say.
std::string_view missing_path_hint();
// Metadata of the path itself can be read (it exists, a broken link counts).
bool path_metadata_readable(const std::string& path);
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
// The mode lets the file's group or everyone read it (links followed; false
// when the file cannot be looked at).
bool readable_by_group_or_others(const std::string& path);
// The path itself is a symbolic link (not followed).
bool is_symbolic_link(const std::string& path);
// Names of the entries of a folder (links followed; not "." or ".."), sorted.
Result<std::vector<std::string>> folder_entries(const std::string& path);

// The error is the operating system's description (e.g. "No such file or directory").
Result<std::string> read_file(const std::string& path);
// Creates or truncates the file and writes the whole text.
// Who may read a written file: as the umask allows, or its owner only (mode
// 0600, also for an existing file) for files that may hold secrets.
enum class Access { AsUmaskAllows, OwnerOnly };
Status write_file(const std::string& path, std::string_view contents, Access access = Access::AsUmaskAllows);
// Appends the bytes with a single write in append mode (O_APPEND).
Status append_file(const std::string& path, std::string_view bytes);
Result<long long> file_size(const std::string& path);
Status rename_file(const std::string& from, const std::string& to);
Status remove_file(const std::string& path);
// Removes the path and everything below it; a missing path is fine.
Status remove_tree(const std::string& path);
// Removes the folder with everything in it when it goes out of scope.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

private:
    std::string path_;
};
// The path made absolute against the current folder, "." and ".." parts
// resolved by name (links are not followed).
Result<std::string> absolute_path(const std::string& path);
// The path made absolute with links resolved as far as it exists: the
// longest existing part resolved by the file system, the rest appended with
// "." and ".." parts resolved by name. The path itself when that fails.
std::string resolved_path(const std::string& path);
// Creates the folder and any missing parents; existing folders are fine and
// keep their modes. With Access::OwnerOnly every folder made is mode 0700.
Status create_folders(const std::string& path, Access access = Access::AsUmaskAllows);
// Makes a symbolic link at `path` that holds `target` as it is.
Status make_symbolic_link(const std::string& target, const std::string& path);

// The parent part of a path ("" when it has none).
std::string parent_of(const std::string& path);
// Last component of a path after removing trailing separators; "" when the
// path has none (empty, ".", a root, or a path ending in "..").
std::string last_component(const std::string& path);
std::string join_path(const std::string& folder, const std::string& name);
// The path with "./" in front when it begins with "-", so that a program given
// it as an argument reads it as the same path rather than as options.
std::string not_an_option(std::string path);

}  // namespace quorvel::platform
