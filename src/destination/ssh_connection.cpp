#include "destination/ssh_connection.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "platform/private_folder.hpp"
#include "platform/process.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::destination {

namespace {

constexpr const char* k_socket = "s";

// ssh reads the control path as an option value; keep it to characters that
// need no quoting anywhere (rsync's -e text included).
bool plain_path(const std::string& path) {
    return std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
               c == '_' || c == '-';
    });
}

// Unix socket paths hold at most 108 bytes on Linux (104 elsewhere).
constexpr std::size_t k_max_socket_path = 100;

// Ends the master listening on the socket, if one still does; nothing is shown.
void end_master(const config::Target& target) {
    if (!platform::path_metadata_readable(target.ssh_control_path)) return;
    (void)platform::run(ssh::ssh_control_exit_command(target),
                        {platform::Input::Empty, {}, platform::Output::Discard, platform::Output::Discard});
}

}  // namespace

Result<std::string> SharedConnection::open(const config::Target& target) {
    close();
    auto parent = platform::private_runtime_parent();
    if (!parent) return std::unexpected(std::move(parent.error()));
    // A run that was killed left its folder, and maybe a master that still
    // runs (it would end by itself after a minute without sessions).
    for (const auto& orphan : platform::orphaned_private_folders(*parent)) {
        config::Target old = target;
        old.ssh_control_path = platform::join_path(orphan, k_socket);
        end_master(old);
        (void)platform::remove_tree(orphan);
    }
    auto folder = platform::make_private_folder(*parent);
    if (!folder) return std::unexpected(std::move(folder.error()));
    folder_ = *folder;
    target_ = target;
    target_.ssh_control_path = platform::join_path(folder_, k_socket);
    if (!plain_path(target_.ssh_control_path) || target_.ssh_control_path.size() > k_max_socket_path) {
        const std::string path = target_.ssh_control_path;
        close();
        return fail("the control socket path " + path +
                    " is too long or holds characters other than letters, digits and / . _ -");
    }
    return target_.ssh_control_path;
}

void SharedConnection::close() {
    if (folder_.empty()) return;
    end_master(target_);
    (void)platform::remove_tree(folder_);
    folder_.clear();
}

}  // namespace quorvel::destination
