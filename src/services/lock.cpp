// Per-target locks: an exclusive, non-blocking lock on a small file in the
// per-user lock folder, named after the target's identity. Other runs of this
// program and the desktop companion take the same file, so a target is never
// backed up or pruned by two of them at once.
#include "services/lock.hpp"

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace quorvel::services {

namespace {

bool is_safe_char(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// HOME/.cache/quorvel (USERPROFILE when HOME is unset or empty); without a
// home folder, the system's temporary folder itself.
std::string lock_folder() {
    auto home = platform::home_folder();
    if (!home) return platform::temp_folder();
    return platform::join_path(platform::join_path(*home, ".cache"), "quorvel");
}

}  // namespace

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

std::string lock_file_path(const config::Target& target) {
    return platform::join_path(lock_folder(), fmt::format("quorvel-{}-{:016x}.lock", lock_safe_name(target.name),
                                                          fnv1a_64(lock_identity(target))));
}

Result<platform::FileLock> lock_target(const config::Target& target) {
    // A folder that cannot be made shows up as a failure to open the file.
    (void)platform::create_folders(lock_folder());
    const std::string path = lock_file_path(target);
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
