// Per-target locks: an exclusive, non-blocking lock on a small file in the
// per-user lock folder, named after the target's identity. Other runs of this
// program and the desktop companion take the same file, so a target is never
// backed up or pruned by two of them at once.
#include "services/lock.hpp"

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/private_folder.hpp"
#include "platform/text.hpp"

namespace quorvel::services {

namespace {

bool is_safe_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

Result<std::string> lock_folder() {
    auto home = platform::home_folder();
    // A system service without HOME locks in its account's home, never in a
    // shared temporary folder where another user could plant the file first.
    if (!home) home = platform::account_home_folder();
    if (!home) return fail("no folder for the lock files: HOME is not set and the account has no home folder");
    return platform::join_path(platform::join_path(*home, ".cache"), "quorvel");
}

std::string lock_identity(const config::Target& target) {
    return fmt::format("{}/{}/{}/{}/{}", config::variant_name(target.backend), text::trim(target.host), target.port,
                       text::strip_trailing_slashes(target.dest), target.name);
}

std::uint64_t fnv1a_64(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string lock_safe_name(const std::string& name) {
    std::string out;
    for (const char32_t c : text::code_points(name)) out += is_safe_char(c) ? static_cast<char>(c) : '_';
    return out;
}

std::string lock_file_name(const config::Target& target) {
    return fmt::format("quorvel-{}-{:016x}.lock", lock_safe_name(target.name), fnv1a_64(lock_identity(target)));
}

Result<std::string> lock_file_path(const config::Target& target) {
    auto folder = lock_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    return platform::join_path(*folder, lock_file_name(target));
}

Result<platform::FileLock> lock_target(const config::Target& target) {
    auto folder = lock_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    // Only this user may enter the folder, so nobody else can open, lock or
    // replace a lock file in it.
    if (auto own = platform::ensure_own_folder(*folder); !own) {
        return fail(std::move(own.error()).wrap("could not use the lock folder " + *folder));
    }
    const std::string path = platform::join_path(*folder, lock_file_name(target));
    auto lock = platform::try_lock_file(path);
    if (lock) return std::move(*lock);
    switch (lock.error().kind) {
        case platform::LockFailure::Open:
            return fail("could not open lock file " + path, lock.error().os_message);
        case platform::LockFailure::Busy:
            return fail("target '" + target.name +
                        "' is busy — another Quorvel run (CLI or desktop app) is already backing up or pruning it");
        case platform::LockFailure::Lock:
            break;
    }
    return fail("could not lock " + path, lock.error().os_message);
}

}  // namespace quorvel::services
