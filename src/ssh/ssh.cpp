// Argument vectors and environment for the ssh client. Every contact with an
// ssh target goes through these builders: the remote shell commands and the
// ssh client that rsync starts as its remote shell.
#include "ssh/ssh.hpp"

#include <string_view>

#include "config/backends.hpp"
#include "platform/environment.hpp"
#include "platform/text.hpp"

namespace quorvel::ssh {

namespace {

std::string login(const config::Target& target) {
    return target.user + "@" + target.host;
}

// rsync splits its -e text on spaces and honours single and double quotes,
// where a doubled quote character inside a quoted part stands for itself. A
// word holding a space or a quote is wrapped in single quotes so that rsync
// hands it to the ssh client as the same single word (a key under a home
// folder with a space, for example). Other words are written as they are.
std::string remote_shell_word(const std::string& word) {
    if (word.find_first_of(" '\"") == std::string::npos) return word;
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

// Every ssh session is bounded so that a dead host or connection ends in a
// failure instead of a wait without end (with the target's lock held): the
// connection and ssh's greeting must come within 8 seconds, and once
// connected the client asks the server for a sign of life after 15 quiet
// seconds and gives up after 4 unanswered asks, about a minute. The server
// answers those asks itself, so a slow but live transfer or a long remote
// command goes on.
void add_session_bounds(std::vector<std::string>& args) {
    args.insert(args.end(), {"-o", "ConnectTimeout=8", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=4"});
}

// ssh expands "%" sequences in a control path; a literal "%" is written twice.
std::string control_path_option(const std::string& path) {
    std::string out = "ControlPath=";
    for (const char c : path) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

}  // namespace

std::vector<std::string> ssh_base_options(const config::Target& target) {
    std::vector<std::string> args = {"-p", std::to_string(target.port)};
    if (target.key) {
        args.emplace_back("-i");
        args.push_back(platform::expand_home(*target.key));
    }
    args.emplace_back("-o");
    args.emplace_back(target.strict_host_key ? "StrictHostKeyChecking=yes" : "StrictHostKeyChecking=accept-new");
    if (!text::is_blank(target.password)) {
        args.insert(args.end(), {"-o", "PasswordAuthentication=yes", "-o", "KbdInteractiveAuthentication=yes"});
    }
    // The askpass answer is the same each time: a wrong one asked again only
    // adds failed logins, and many in a row make a NAS block the address.
    if (!target.password.empty()) args.insert(args.end(), {"-o", "NumberOfPasswordPrompts=1"});
    // A shared connection: the first session becomes the master on the
    // control socket and later ones ride on it without logging in again. The
    // master stays after its first session ends, so that the next step finds
    // it; the destination closes it when the target is done, and a master
    // whose program was killed ends by itself after a minute without sessions.
    if (!target.ssh_control_path.empty()) {
        args.insert(args.end(), {"-o", "ControlMaster=auto", "-o", control_path_option(target.ssh_control_path), "-o",
                                 "ControlPersist=60"});
    }
    return args;
}

platform::Command ssh_control_exit_command(const config::Target& target) {
    return {"ssh", {"-o", control_path_option(target.ssh_control_path), "-O", "exit", login(target)}, {}};
}

platform::Command ssh_command(const config::Target& target, const std::string& remote_command) {
    std::vector<std::string> args = ssh_base_options(target);
    // Without a password there is nothing to answer a prompt with: fail
    // instead of waiting for one.
    if (target.password.empty()) args.insert(args.end(), {"-o", "BatchMode=yes"});
    add_session_bounds(args);
    args.push_back(login(target));
    args.push_back(remote_command);
    return {"ssh", std::move(args), ssh_secret_env(target)};
}

platform::Command ssh_finalize_command(const config::Target& target, const std::string& remote_command) {
    std::vector<std::string> args = ssh_base_options(target);
    add_session_bounds(args);
    args.push_back(login(target));
    args.push_back(remote_command);
    // Shares the terminal, but without a console window of its own.
    return {"ssh", std::move(args), ssh_secret_env(target), true};
}

std::string rsync_remote_shell(const config::Target& target) {
    std::string text = "quorvel-ssh";
    std::vector<std::string> words = ssh_base_options(target);
    add_session_bounds(words);
    for (const auto& word : words) {
        text += ' ';
        text += remote_shell_word(word);
    }
    return text;
}

platform::EnvAdditions ssh_secret_env(const config::Target& target) {
    if (target.password.empty() || config::backend_row(target.backend).family != config::Family::SshRsync) return {};
    // ssh runs this program again as its askpass program; askpass_hook answers
    // with the password, which travels only in the child's environment.
    auto exe = platform::executable_path();
    if (!exe) return {};
    return {
        {"SSH_ASKPASS", *exe},
        {"SSH_ASKPASS_REQUIRE", "force"},
        {"QUORVEL_SSH_SECRET", target.password},
        {"DISPLAY", platform::get_env_text("DISPLAY").value_or(":0")},
        {"QUORVEL_ASKPASS", "1"},
        // ssh here finds its files through the account database, not HOME, so
        // no HOME entry is added on this system.
    };
}

}  // namespace quorvel::ssh
