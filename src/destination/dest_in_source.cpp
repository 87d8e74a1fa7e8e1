/*
 * Detects a target whose destination folder lies inside one of its own sources on this machine.
 * local_dest derives a local path from the target's text, and dest_inside_source resolves it and
 * the sources, then asks enclosing_source which source holds it. For ssh targets the finding
 * stands only if the server answers with this machine's identity.
 */
#include "destination/dest_in_source.hpp"

#include <vector>

#include "config/backends.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/loopback.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/local_folder.hpp"
#include "snapshots/enclosing_source.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::destination {

namespace {

bool reached_by_ssh(const config::Target& target) {
    return config::backend_row(target.backend).family == config::Family::SshRsync;
}

// The destination folder as a path of this machine, where the target's text
// says it may be one.
std::optional<std::string> local_dest(const config::Target& target) {
    // An rclone target storing into a local folder uses the folder that crypt_base names.
    if (rclone::stored_in_local_folder(target)) return rclone::crypt_base(target);
    // Only an absolute destination on a loopback host is taken; any other ssh destination is
    // treated as not local.
    if (reached_by_ssh(target) && platform::is_loopback_host(target.host) && target.dest.starts_with('/'))
        return target.dest;
    return std::nullopt;
}

// The ssh server answers with this machine's identity. Anything that cannot
// be told (no identity here, no answer there) is another machine.
bool server_is_this_machine(const config::Target& target) {
    auto here = platform::read_file("/etc/machine-id");
    // With no identity here, or an empty one, nothing is reported, so two empty identities can
    // never match.
    if (!here || text::trim(*here).empty()) return false;
    // A failed connection or a non-zero exit of the remote command counts as another machine.
    auto done = platform::run(ssh::ssh_command(target, ssh::machine_id_command()), platform::collected());
    if (!done || !done->status.success()) return false;
    return text::trim(done->out) == text::trim(*here);
}

}  // namespace

std::string dest_in_source_message(const DestInSource& found) {
    return "the destination " + found.dest + " lies inside the source " + found.source +
           " — every backup would copy the earlier snapshots again; choose a destination outside the sources";
}

std::optional<DestInSource> dest_inside_source(const config::Target& target) {
    const std::optional<std::string> dest = local_dest(target);
    if (!dest) return std::nullopt;
    std::vector<std::string> expanded;
    std::vector<std::string> resolved;
    for (const std::string& source : target.sources) {
        // expanded and resolved run in parallel with sources, so the index from enclosing_source
        // selects the expanded text for the message while comparison uses resolved paths.
        expanded.push_back(platform::expand_home(source));
        resolved.push_back(platform::resolved_path(expanded.back()));
    }
    const std::optional<std::size_t> holder = snapshots::enclosing_source(platform::resolved_path(*dest), resolved);
    if (!holder) return std::nullopt;
    // The ssh round trip runs only after the paths already show the destination inside a source.
    if (reached_by_ssh(target) && !server_is_this_machine(target)) return std::nullopt;
    return DestInSource{target.dest, expanded[*holder]};
}

}  // namespace quorvel::destination
