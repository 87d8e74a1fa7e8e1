#pragma once
// The program's own environment, its executable path and home folder.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Value of a variable when it is set (possibly empty).
std::optional<std::string> get_env(const char* name);
// Value of a variable when it is set and valid UTF-8; otherwise nothing.
std::optional<std::string> get_env_text(const char* name);
void set_env(const char* name, const std::string& value);
void unset_env(const char* name);

// Full path of the running executable, or nothing when it cannot be found.
std::optional<std::string> executable_path();

// HOME when set and non-empty, otherwise USERPROFILE when set and non-empty.
std::optional<std::string> home_folder();

// The home folder of the running user's account in the account database
// (getpwuid), whatever HOME says; nothing when the account has none, and
// always nothing on Windows.
std::optional<std::string> account_home_folder();

// The path begins with the "~" that expand_home replaces: "~" alone, "~/..."
// or "~\...".
bool starts_at_home(std::string_view path);

// A leading "~" ("~" alone, "~/..." or "~\...") becomes the home folder
// (HOME when set and non-empty, otherwise USERPROFILE). Every other path, and
// every path when no home folder is known, is returned unchanged.
std::string expand_home(const std::string& path);

// The separator this system puts between a folder and a name ('/', or '\\'
// on Windows).
char path_separator();

// The system's temporary folder.
std::string temp_folder();

// Full path of the first executable regular file called `name` in the
// folders of PATH (an empty entry is the current folder), as a child process
// started by that name would find it; nothing when there is none.
std::optional<std::string> find_on_path(const std::string& name);

// Puts the executable's folder in front of PATH, so that the tools shipped
// beside the program are found first. POSIX form: "{dir}:{old}"; Windows form:
// "{dir}\usr\bin;{dir};{old}". Does nothing when the executable path cannot
// be found.
void prepend_tool_path();

}  // namespace quorvel::platform
