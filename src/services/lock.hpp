#pragma once
// Per-target, per-user exclusive lock shared with other runs.
#include <cstdint>
#include <string>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "platform/file_lock.hpp"

namespace quorvel::services {

std::string lock_identity(const config::Target& target);
std::uint64_t fnv1a_64(std::string_view bytes);
std::string lock_safe_name(const std::string& name);
// HOME/.cache/quorvel (USERPROFILE when HOME is unset or empty, else the
// home folder of the account); an error when there is no home folder at all.
Result<std::string> lock_folder();
// "quorvel-{safe name}-{identity hash}.lock", the name the desktop companion
// locks too.
std::string lock_file_name(const config::Target& target);
Result<std::string> lock_file_path(const config::Target& target);
// The handle releases the lock when destroyed.
Result<platform::FileLock> lock_target(const config::Target& target);

}  // namespace quorvel::services
