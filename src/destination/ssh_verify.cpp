// `verify` of an ssh target: key, sources, the companion ssh client, login
// and destination, in that order.
#include "destination/preflight.hpp"
#include "destination/ssh_destination.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::destination {

namespace {

// rsync runs the companion ssh client by name, found through PATH with the
// program's own folder in front; without it every backup fails to start.
// Only a missing one adds a line.
bool check_companion() {
    if (platform::find_on_path("quorvel-ssh")) return true;
    const auto exe = platform::executable_path();
    return report(companion_missing(exe ? platform::parent_of(*exe) : std::string("the program's folder")));
}

bool check_key(const config::Target& target) {
    if (!target.key) {
        out::line("  · no key set (using ssh-agent)");
        return true;
    }
    const std::string path = platform::expand_home(*target.key);
    if (platform::path_exists(path)) return report({true, "SSH key: " + path});
    return report({false, "SSH key missing: " + path});
}

bool check_login(const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, "echo connection-ok"), platform::collected());
    if (!done) return report({false, "SSH connection: " + done.error().chain()});
    if (!done->status.success()) return report({false, "SSH connection: " + login_failure_reason(done->err)});
    return report({true, "SSH connection"});
}

bool check_destination(const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, ssh::destination_check_command(target)), platform::collected());
    if (!done || !done->status.success()) return report({false, "dest check failed"});
    return report(destination_check(text::decode_trimmed(done->out), target.dest));
}

}  // namespace

bool SshDestination::verify() {
    bool ok = check_key(target());
    ok = check_sources(target()) && ok;
    ok = check_companion() && ok;
    // Without a login the destination cannot be asked.
    if (!check_login(target())) return false;
    return check_destination(target()) && ok;
}

}  // namespace quorvel::destination
