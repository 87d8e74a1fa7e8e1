// `verify` of an ssh target: key, sources, the companion ssh client, login
// and destination, in that order.
#include "destination/preflight.hpp"
#include "destination/ssh_destination.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"
#include "ssh/unreachable.hpp"

namespace quorvel::destination {

namespace {

// rsync runs the companion ssh client by name, found through PATH with the
// program's own folder in front; without it every backup fails to start.
// Only a missing one adds a line.
bool check_companion(Checks& checks) {
    if (platform::find_on_path("quorvel-ssh")) return true;
    const auto exe = platform::executable_path();
    return checks.report("companion",
                         companion_missing(exe ? platform::parent_of(*exe) : std::string("the program's folder")));
}

bool check_key(Checks& checks, const config::Target& target) {
    if (!target.key) {
        // Without a key a target with a password (from the file, a file of
        // its own or a command: read by now) logs in with it; only a target
        // with neither leaves it to ssh-agent.
        if (target.password.empty()) {
            checks.note("key", "no key set (using ssh-agent)");
            return true;
        }
        checks.note("key",
                    "password login (" + (target.password_from.empty() ? "password" : target.password_from) + ")");
        return true;
    }
    const std::string path = platform::expand_home(*target.key);
    if (platform::path_exists(path)) return checks.report("key", {true, "SSH key: " + path});
    return checks.report("key", {false, "SSH key missing: " + path});
}

bool check_login(Checks& checks, const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, "echo connection-ok"), platform::collected());
    if (!done) return checks.report("login", {false, "SSH connection: " + done.error().chain()});
    if (!done->status.success()) {
        const auto away = ssh::unreachable(target, done->err);
        return checks.report("login",
                             {false, "SSH connection: " + (away ? away->chain() : login_failure_reason(done->err))});
    }
    return checks.report("login", {true, "SSH connection"});
}

bool check_destination(Checks& checks, const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, ssh::destination_check_command(target)), platform::collected());
    if (!done || !done->status.success()) return checks.report("destination", {false, "dest check failed"});
    return checks.report("destination", destination_check(text::decode_trimmed(done->out), target.dest, target.user));
}

}  // namespace

bool SshDestination::verify(Checks& checks) {
    bool ok = check_key(checks, target());
    ok = check_sources(checks, target()) && ok;
    ok = check_companion(checks) && ok;
    // Without a login the destination cannot be asked.
    const bool login = check_login(checks, session());
    contacted();
    if (!login) return false;
    return check_destination(checks, session()) && ok;
}

}  // namespace quorvel::destination
