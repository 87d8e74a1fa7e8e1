#include "platform/process.hpp"

#include "platform/fd.hpp"
#include "platform/run_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

// POSIX leaves declaring it to the program; glibc declares it too under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace quorvel::platform {

namespace {

std::atomic<pid_t> g_running_child{0};
// The mask is the process's, not the thread's: starts from a helper thread
// (background commands) wait for one another here.
std::mutex g_start_mutex;
void (*g_child_started_hook)() = nullptr;

// Holds the stop signals back while it lives and lets them in again when it
// ends: a signal that comes between the start of a child and the moment the
// child is recorded as running is then handled after the record, and reaches
// the child instead of being lost.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
        ::pthread_sigmask(SIG_BLOCK, &stops, &kept_);
    }
    ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &kept_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t kept_{};
};

using Fd = UniqueFd;

struct Pipe {
    Fd read;
    Fd write;
};

std::optional<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The inherited environment with the additions on top (same name replaced).
std::vector<std::string> build_environment(const EnvAdditions& additions) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [n, v] : additions) {
            if (n == name) {
                replaced = true;
                break;
            }
        }
        if (!replaced) out.emplace_back(entry);
    }
    // A later addition of the same name wins.
    std::map<std::string, std::string, std::less<>> seen;
    for (const auto& [n, v] : additions) seen[n] = v;
    for (const auto& [n, v] : additions) {
        auto it = seen.find(n);
        if (it == seen.end()) continue;
        out.push_back(n + "=" + it->second);
        seen.erase(it);
    }
    return out;
}

std::vector<char*> to_argv(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

ExitStatus wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return ExitStatus::exited(-1);
    }
    if (WIFEXITED(status)) return ExitStatus::exited(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return ExitStatus::signalled(WTERMSIG(status));
    return ExitStatus::exited(-1);
}

// Writes all of the bytes to the descriptor (the program's own stdout or
// stderr); a failed write drops the rest, as a closed terminal would.
void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size);
        if (w > 0) {
            data += w;
            size -= static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// A child that writes a line at a time (rsync's itemized list, rclone's
// message per file) would wake the program once per line: at a million files
// those wake-ups cost more CPU than everything else the program does. Once a
// child has trickled (k_trickle wake-ups in a row each brought less than
// k_small_read) and nothing is left to write to it, the program waits
// k_gather_ms after each such wake-up before it looks again, so that the
// lines gather in the pipe and are read together: at most 1000 / k_gather_ms
// wake-ups a second. A child that writes little (an ssh call, a listing) is
// never held up, nor one that writes fast (its reads fill the buffer).
constexpr size_t k_small_read = 16384;
constexpr int k_trickle = 32;
constexpr int k_gather_ms = 5;

// Feeds stdin and drains stdout/stderr together with poll, so that neither
// side can block the other. A drained stream whose mode is Tee is also
// written to the program's own stream of the same number as it arrives.
void pump(Fd& in, std::string_view in_bytes, Fd& out, std::string& out_buf, Fd& err, std::string& err_buf,
          const Streams& streams) {
    size_t written = 0;
    LineSieve out_sieve(streams.out_kept);
    LineSieve err_sieve(streams.err_kept);
    int small_reads = 0;
    if (in.get() >= 0 && in_bytes.empty()) in.close();
    char buf[65536];
    while (in.get() >= 0 || out.get() >= 0 || err.get() >= 0) {
        pollfd fds[3];
        int n = 0;
        int idx_in = -1, idx_out = -1, idx_err = -1;
        if (in.get() >= 0) {
            idx_in = n;
            fds[n++] = {in.get(), POLLOUT, 0};
        }
        if (out.get() >= 0) {
            idx_out = n;
            fds[n++] = {out.get(), POLLIN, 0};
        }
        if (err.get() >= 0) {
            idx_err = n;
            fds[n++] = {err.get(), POLLIN, 0};
        }
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (idx_in >= 0 && fds[idx_in].revents) {
            if (fds[idx_in].revents & (POLLERR | POLLHUP)) {
                in.close();
            } else {
                const ssize_t w = ::write(in.get(), in_bytes.data() + written, in_bytes.size() - written);
                if (w > 0) {
                    written += static_cast<size_t>(w);
                    if (written == in_bytes.size()) in.close();
                } else if (w == 0 || (errno != EINTR && errno != EAGAIN)) {
                    in.close();
                }
            }
        }
        size_t got = 0;
        auto drain = [&](int idx, Fd& fd, std::string& sink, LineSieve& sieve, bool tee, int own_fd) {
            if (idx < 0 || !fds[idx].revents) return;
            const ssize_t r = ::read(fd.get(), buf, sizeof buf);
            if (r > 0) {
                got += static_cast<size_t>(r);
                sieve.take(sink, std::string_view(buf, static_cast<size_t>(r)));
                if (tee) write_all(own_fd, buf, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                fd.close();
                sieve.end(sink);
            }
        };
        drain(idx_out, out, out_buf, out_sieve, streams.out == Output::Tee, STDOUT_FILENO);
        drain(idx_err, err, err_buf, err_sieve, streams.err == Output::Tee, STDERR_FILENO);
        if (got > 0) small_reads = got < k_small_read ? small_reads + 1 : 0;
        if (small_reads > k_trickle && in.get() < 0 && (out.get() >= 0 || err.get() >= 0))
            ::poll(nullptr, 0, k_gather_ms);
    }
}

// Starts the program and records it as the running child. The stop signals
// are held back from the start to the record, so one that comes in between
// reaches the child. The child inherits the umask it is started with;
// posix_spawn has no attribute for it, so it is set around the start and put
// back at once, one start at a time (a helper thread starts children too).
Result<pid_t> spawn_recorded(const Command& command, const posix_spawn_file_actions_t& actions,
                             const posix_spawnattr_t& attr, char* const* argv, char* const* envp) {
    const std::lock_guard start_lock(g_start_mutex);
    const StopSignalsHeld held;
    const std::optional<mode_t> kept =
        command.umask ? std::optional<mode_t>(::umask(static_cast<mode_t>(*command.umask & 0777))) : std::nullopt;
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv, envp);
    if (kept) ::umask(*kept);
    if (rc != 0) return fail(std::string(std::strerror(rc)));
    // A child of a helper thread (the lease's renewal) is not the one the
    // stop signals are passed on to.
    if (!command.background) {
        if (g_child_started_hook) g_child_started_hook();
        g_running_child.store(pid);
    }
    return pid;
}

}  // namespace

Result<Completed> run_child(const Command& command, const Streams& streams) {
    const auto shares = [](Output mode) { return mode == Output::Inherit || mode == Output::Tee; };
    if (shares(streams.out) || shares(streams.err) || streams.in == Input::Inherit) {
        std::fflush(stdout);
        std::fflush(stderr);
    }

    // Every set-up step can fail (no memory, a descriptor out of range); a
    // failure ends the start with the step and the system's reason, so that
    // a child is never started with streams other than the ones asked for.
    const std::string preparing = "could not prepare to start " + command.program;
    auto setup_failed = [&](const char* step, int e) {
        return fail(preparing, std::string(step) + ": " + std::strerror(e));
    };

    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
        return setup_failed("posix_spawn_file_actions_init", rc);
    }
    struct ActionsGuard {
        posix_spawn_file_actions_t* a;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
    } actions_guard{&actions};

    Fd in_parent, out_parent, err_parent;
    Fd in_child, out_child, err_child;

    // The child's standard stream `target`: inherited, /dev/null, or one end
    // of a new pipe whose other end the parent keeps.
    auto add_open = [&](int target, int flags) -> Status {
        if (const int rc = posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0); rc != 0) {
            return setup_failed("posix_spawn_file_actions_addopen", rc);
        }
        return {};
    };
    auto add_pipe = [&](int target, Fd& parent, Fd& child) -> Status {
        auto p = make_pipe();
        if (!p) return setup_failed("pipe2", errno);
        const bool child_reads = target == 0;
        parent = std::move(child_reads ? p->write : p->read);
        child = std::move(child_reads ? p->read : p->write);
        if (const int rc = posix_spawn_file_actions_adddup2(&actions, child.get(), target); rc != 0) {
            return setup_failed("posix_spawn_file_actions_adddup2", rc);
        }
        return {};
    };

    Status streams_ready;
    switch (streams.in) {
        case Input::Inherit:
            break;
        case Input::Empty:
            streams_ready = add_open(0, O_RDONLY);
            break;
        case Input::Bytes:
            streams_ready = add_pipe(0, in_parent, in_child);
            break;
    }
    auto setup_out = [&](Output mode, int target, Fd& parent, Fd& child) -> Status {
        switch (mode) {
            case Output::Inherit:
                return {};
            case Output::Discard:
                return add_open(target, O_WRONLY);
            case Output::Capture:
            case Output::Tee:
                return add_pipe(target, parent, child);
        }
        return {};
    };
    if (streams_ready) streams_ready = setup_out(streams.out, 1, out_parent, out_child);
    if (streams_ready) streams_ready = setup_out(streams.err, 2, err_parent, err_child);
    if (!streams_ready) return fail(std::move(streams_ready.error()));

    // The child starts with default signal handling and no blocked signals.
    posix_spawnattr_t attr;
    if (const int rc = posix_spawnattr_init(&attr); rc != 0) return setup_failed("posix_spawnattr_init", rc);
    struct AttrGuard {
        posix_spawnattr_t* a;
        ~AttrGuard() { posix_spawnattr_destroy(a); }
    } attr_guard{&attr};
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
    if (const int rc = posix_spawnattr_setsigmask(&attr, &none); rc != 0) {
        return setup_failed("posix_spawnattr_setsigmask", rc);
    }
    if (const int rc = posix_spawnattr_setsigdefault(&attr, &defaults); rc != 0) {
        return setup_failed("posix_spawnattr_setsigdefault", rc);
    }
    if (const int rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF); rc != 0) {
        return setup_failed("posix_spawnattr_setflags", rc);
    }

    std::vector<std::string> arg_strings;
    arg_strings.reserve(command.args.size() + 1);
    arg_strings.push_back(command.program);
    for (const auto& a : command.args) arg_strings.push_back(a);
    auto argv = to_argv(arg_strings);
    std::vector<std::string> env_strings = build_environment(command.env);
    auto envp = to_argv(env_strings);

    const Result<pid_t> started = spawn_recorded(command, actions, attr, argv.data(), envp.data());
    if (!started) return fail(started.error());
    const pid_t pid = *started;

    in_child.close();
    out_child.close();
    err_child.close();

    Completed result{ExitStatus::exited(0), {}, {}};
    pump(in_parent, streams.in_bytes, out_parent, result.out, err_parent, result.err, streams);
    result.status = wait_for(pid);
    if (!command.background) g_running_child.store(0);
    return result;
}

void set_child_started_hook(void (*hook)()) {
    g_child_started_hook = hook;
}

void forward_signal_to_child(int sig) {
    const pid_t pid = g_running_child.load();
    if (pid > 0) ::kill(pid, sig);
}

}  // namespace quorvel::platform
