/*
 * POSIX form of the environment functions. Variables go through getenv, setenv and unsetenv, and
 * the executable comes from the /proc/self/exe link. The account's home comes from the password
 * database, and the PATH search mirrors how a child started by name is found. prepend_tool_path
 * builds on executable_path, get_env and set_env, so only children started after it see the new
 * PATH.
 */
#include "platform/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/text.hpp"

namespace quorvel::platform {

std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_env(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

void unset_env(const char* name) {
    ::unsetenv(name);
}

std::optional<std::string> executable_path() {
    std::error_code ec;
    // Where /proc/self/exe cannot be read, nothing is returned.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p.string();
}

std::optional<std::string> account_home_folder() {
    // The entry's strings must fit in these 16384 bytes; when getpwuid_r fails on a larger entry,
    // nothing is returned.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    std::string home = found->pw_dir;
    // A relative or empty pw_dir is refused, so callers only ever get an absolute folder.
    if (!home.starts_with('/')) return std::nullopt;
    return home;
}

char path_separator() {
    return '/';
}

std::string temp_folder() {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    if (ec) return "/tmp";
    // Trailing slashes are cut, so "/tmp/" becomes "/tmp". A path made only of slashes cuts to
    // empty and is given back as "/".
    return text::strip_trailing_slashes(p.string()).empty() ? "/"
                                                            : std::string(text::strip_trailing_slashes(p.string()));
}

std::optional<std::string> find_on_path(const std::string& name) {
    const std::string path = get_env("PATH").value_or("");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry, as in "/bin::/usr/bin" or a leading or trailing ':', stands for the
        // current folder.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + name;
        std::error_code ec;
        // Only a regular file the caller may execute counts; a folder of that name, or a file
        // without execute permission, is passed over.
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

void prepend_tool_path() {
    auto exe = executable_path();
    if (!exe) return;
    const std::string folder = std::filesystem::path(*exe).parent_path().string();
    // parent_path of a bare name is empty, and nothing is prepended then.
    if (folder.empty()) return;
    std::string value = folder;
    if (auto old = get_env("PATH")) {
        // With PATH=/usr/bin and the executable at /opt/q/tool, PATH becomes /opt/q:/usr/bin. An
        // unset PATH becomes just the folder.
        value += ':';
        value += *old;
    }
    set_env("PATH", value);
}

}  // namespace quorvel::platform
