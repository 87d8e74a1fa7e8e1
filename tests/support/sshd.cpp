/*
 * Runs a private OpenSSH server on loopback for tests. The SshServer constructor makes a temp
 * folder, ensures the test account, generates host and client keys and authorizes the client key.
 * It then writes a config and starts sshd on a free port, trying up to five ports; any failure
 * leaves its reason in error_. install_client puts an ssh wrapper into the sandbox that logs each
 * argument vector and uses a client config with a known_hosts file inside the sandbox, then adds
 * the host key there. The destructor stops sshd and removes the folder unless the current test
 * failed.
 */
#include "support/sshd.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "support/accounts.hpp"
#include "support/loopback.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace quorvel::test {

namespace {

constexpr const char* k_user = "quorveltest";
// A space in it: the askpass road must carry it unchanged.
constexpr const char* k_password = "qv test pass 7";

// fmt::format fills {port} and {dir}. StrictModes no makes sshd skip its ownership checks on the
// key files in the temp folder, and PidFile and HostKey keep the server's state inside dir_.
constexpr const char* k_sshd_config = R"(Port {port}
ListenAddress 127.0.0.1
HostKey {dir}/host_ed25519
PidFile {dir}/sshd.pid
AuthorizedKeysFile {dir}/authorized_keys
StrictModes no
PermitRootLogin yes
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication yes
UsePAM no
PrintMotd no
MaxStartups 50
MaxSessions 50
)";

// IdentityAgent none makes ssh use only the keys it is given, not those of a running agent.
constexpr const char* k_client_config = R"(Host *
  UserKnownHostsFile {known_hosts}
  GlobalKnownHostsFile /dev/null
  IdentityAgent none
  LogLevel ERROR
)";

// Keeps known hosts in the sandbox and records each argument vector.
constexpr const char* k_ssh_wrapper = R"(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >> '{log}'
echo -- >> '{log}'
exec /usr/bin/ssh -F '{config}' "$@"
)";

// A missing file yields an empty string, since the stream reads nothing.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Parent folders are created first, and the mode is applied after writing so it holds even for a
// file that already existed.
void write_text(const std::string& path, const std::string& text, mode_t mode) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    ::chmod(path.c_str(), mode);
}

// Creates the test account when it is missing and sets its password.
std::string ensure_account() {
    // Without root the account cannot be created, so an existing one is used as it is, with its
    // password unchecked.
    if (::geteuid() != 0) {
        if (::getpwnam(k_user)) return {};  // trust an account made earlier by root
        return "the test account '" + std::string(k_user) + "' is missing and only root can create it";
    }
    if (auto e = ensure_test_account(k_user, k_password); !e.empty()) return "could not prepare the test account: " + e;
    return {};
}

// Unlike BackgroundProcess, sshd stays in the caller's process group and gets stdout and stderr
// through two separate appending opens of the log. -D keeps it in the foreground, so this pid is
// the server itself, and -e sends its log to stderr.
int spawn_sshd(const std::string& config, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> words = {"/usr/sbin/sshd", "-D", "-e", "-f", config};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace

std::string SshServer::user() {
    return k_user;
}
std::string SshServer::password() {
    return k_password;
}

SshServer::SshServer() {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-sshd-XXXXXX").string();
    // dir_ stays empty when mkdtemp fails, which tells the destructor there is nothing to remove.
    if (!::mkdtemp(tmpl.data())) {
        error_ = "mkdtemp failed";
        return;
    }
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);  // the test account reads authorized_keys here

    if (!fs::exists("/usr/sbin/sshd")) {
        error_ = "/usr/sbin/sshd is not installed (package openssh-server)";
        return;
    }
    if (auto e = ensure_account(); !e.empty()) {
        error_ = e;
        return;
    }
    std::error_code ec;
    // The folder sshd uses for privilege separation; a failure to create it is not reported here.
    fs::create_directories("/run/sshd", ec);
    ::chmod("/run/sshd", 0755);

    // Each key is generated without a passphrase (-N "") and quietly (-q); on failure the error
    // names which key could not be made.
    for (const auto& [name, file] : {std::pair{"host key", dir_ + "/host_ed25519"}, {"client key", key_path()}}) {
        if (auto e =
                run_tool("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "quorvel-test", "-f", file});
            !e.empty()) {
            error_ = std::string("could not make the ") + name + ": " + e;
            return;
        }
    }
    // Only the client's public key is authorized, so remote() and the wrapper both log in with
    // key_path().
    write_text(dir_ + "/authorized_keys", read_text(key_path() + ".pub"), 0644);

    // A port can be taken between choosing and binding it: try a few.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        port_ = free_loopback_port();
        if (port_ == 0) continue;
        const std::string config = dir_ + "/sshd_config";
        write_text(config, fmt::format(k_sshd_config, fmt::arg("port", port_), fmt::arg("dir", dir_)), 0644);
        const std::string log_path = dir_ + "/sshd.log";
        const int pid = spawn_sshd(config, log_path);
        if (pid < 0) {
            error_ = "could not start /usr/sbin/sshd";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool up = false, ended = false;
        // Polls every 20 ms for up to 10 s. An sshd that exits ends this try at once instead of
        // waiting out the deadline.
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            if (loopback_accepts(port_)) {
                up = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (up) {
            pid_ = pid;
            error_.clear();
            break;
        }
        // An sshd still running at the deadline is killed and reaped before the next port is
        // tried; one that exited was already reaped by the waitpid above.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // The log is read after the child has ended, so the reason includes sshd's own last
        // messages.
        error_ = "sshd did not come up: " + log();
    }
}

SshServer::~SshServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!dir_.empty()) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Same rule as Sandbox: a failed test keeps the folder and prints where it is.
        const bool failed = info && info->result() && info->result()->Failed();
        if (failed) {
            std::fprintf(stderr, "sshd folder kept: %s\n", dir_.c_str());
        } else {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
}

std::string SshServer::log() const {
    return read_text(dir_ + "/sshd.log");
}

std::string SshServer::known_hosts_line() const {
    std::string pub = read_text(dir_ + "/host_ed25519.pub");
    // "ssh-ed25519 AAAA... comment" -> keep type and key.
    std::istringstream words(pub);
    std::string type, key;
    words >> type >> key;
    return "[127.0.0.1]:" + port_text() + " " + type + " " + key;
}

std::string ssh_argv_log(const Sandbox& sb) {
    return sb.path("ssh/argv.log");
}
std::string known_hosts_path(const Sandbox& sb) {
    return sb.path("ssh/known_hosts");
}

void SshServer::install_client(const Sandbox& sb) const {
    const std::string config = sb.path("ssh/config");
    write_text(config, fmt::format(k_client_config, fmt::arg("known_hosts", known_hosts_path(sb))), 0644);
    // The wrapper writes each argument on its own line, with a "--" line after each call, into
    // ssh/argv.log, then execs the system ssh with the sandbox client config.
    sb.add_tool("ssh", fmt::format(k_ssh_wrapper, fmt::arg("log", ssh_argv_log(sb)), fmt::arg("config", config)));
    // As after a first contact: a key ssh learns is named in a warning, which
    // only the tests of that first contact want to see (they remove the file).
    trust_host_key(sb);
}

void SshServer::trust_host_key(const Sandbox& sb) const {
    // The file is opened for appending, so calling this twice leaves a duplicate line.
    std::ofstream f(known_hosts_path(sb), std::ios::app);
    f << known_hosts_line() << "\n";
}

void SshServer::copy_key_to(const std::string& path) const {
    // Mode 0600, because ssh refuses a private key that others can read.
    write_text(path, read_text(key_path()), 0600);
}

void SshServer::make_dest(const std::string& path) const {
    // The folders that do not exist yet, outermost first.
    std::vector<fs::path> missing;
    // For "/srv/a/b/" the trailing slash is dropped, and if only /srv exists, missing becomes
    // /srv/a followed by /srv/a/b.
    fs::path start = fs::path(path).lexically_normal();
    if (!start.has_filename()) start = start.parent_path();  // a trailing slash
    for (fs::path p = start; !p.empty() && !fs::exists(p); p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(path);
    const passwd* pw = ::getpwnam(k_user);
    if (!pw) return;
    // When every folder already existed, only the target itself is handed to the test account.
    if (missing.empty()) missing.emplace_back(path);
    for (const auto& p : missing) {
        ::chown(p.c_str(), pw->pw_uid, pw->pw_gid);
        ::chmod(p.c_str(), 0755);
    }
}

RunResult SshServer::remote(const std::string& command) const {
    // -F /dev/null ignores every ssh config file. The options log in with the client key without
    // prompts or host-key checks, independent of any sandbox.
    std::vector<std::string> args = {"-F", "/dev/null", "-i", key_path(), "-p", port_text()};
    for (const char* option : {"BatchMode=yes", "StrictHostKeyChecking=no", "UserKnownHostsFile=/dev/null",
                               "GlobalKnownHostsFile=/dev/null", "LogLevel=ERROR", "IdentityAgent=none"}) {
        args.insert(args.end(), {"-o", option});
    }
    args.insert(args.end(), {user() + "@" + host(), command});
    return run_collected(platform::Command{"/usr/bin/ssh", args, {}});
}

RunResult run_with_prefix(const Sandbox& sb, const std::vector<std::string>& prefix,
                          const std::vector<std::string>& args, const platform::EnvAdditions& extra,
                          const std::string& cwd) {
    // Same as Sandbox::run: env(1) sets the folder and clears the program's
    // own variables that the test does not set.
    std::vector<std::string> argv(prefix.begin() + 1, prefix.end());
    argv.emplace_back("env");
    const auto env_args = quorvel_env_args(cwd.empty() ? sb.root() : cwd, extra, args);
    argv.insert(argv.end(), env_args.begin(), env_args.end());
    return run_collected(platform::Command{prefix.front(), argv, sb.env(extra)});
}

}  // namespace quorvel::test
