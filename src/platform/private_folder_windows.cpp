// Windows form: no private socket folders. The OpenSSH client of Windows
// cannot share a connection (it has no ControlMaster), so a target that asks
// for sharing gets the error below as a warning and logs in for each step.
#include "platform/private_folder.hpp"

#include "platform/files.hpp"

namespace quorvel::platform {

namespace {
constexpr const char* k_unavailable = "sharing an ssh connection is not available on Windows";
}  // namespace

bool can_share_ssh_connections() {
    return false;
}

Result<std::string> private_runtime_parent() {
    return fail(k_unavailable);
}

Status ensure_own_folder(const std::string& path) {
    return create_folders(path);
}

Result<std::string> make_private_folder(const std::string& /*parent*/) {
    return fail(k_unavailable);
}

std::vector<std::string> orphaned_private_folders(const std::string& /*parent*/) {
    return {};
}

}  // namespace quorvel::platform
