/*
 * Gathers this process's identity: host name, account name, pid, the Linux boot id and the pid
 * namespace link. A failed lookup leaves an empty string, except the account name, which falls
 * back to the uid in decimal.
 */
#include "platform/this_process.hpp"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace quorvel::platform {

namespace {

std::string host_name() {
    std::vector<char> buf(HOST_NAME_MAX + 1, '\0');
    // The buffer is one byte longer than the size passed, so it stays NUL-terminated even if a
    // truncated name carries no terminator.
    if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
    return buf.data();
}

std::string user_name() {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(::getuid());
}

std::string boot_id() {
    auto text = read_file("/proc/sys/kernel/random/boot_id");
    if (!text) return {};
    return std::string(text::trim(*text));
}

std::string pid_space() {
    std::error_code ec;
    const auto link = std::filesystem::read_symlink("/proc/self/ns/pid", ec);
    return ec ? std::string() : link.string();
}

}  // namespace

ProcessIdentity this_process() {
    return ProcessIdentity{host_name(), user_name(), static_cast<long long>(::getpid()), boot_id(), pid_space()};
}

bool process_alive(long long pid) {
    // Rejects ids that do not fit pid_t before narrowing; 0 and negative values would make kill
    // address process groups.
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 only checks for existence. EPERM means the process exists but belongs to another
    // user, so it counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace quorvel::platform
