// Preloaded (LD_PRELOAD) into one quorvel process by bench_measure. When the
// process ends it writes, to the file named by QUORVEL_BENCH_SELF_USAGE, one
// line "{cpu_us} {hwm_kib} {waited_us}":
//   cpu_us     user + system CPU time of the process itself (getrusage
//              RUSAGE_SELF: the children it started and waited for are not in it)
//   hwm_kib    the peak resident memory of the process image itself (VmHWM of
//              /proc/self/status, read while the process still has its memory)
//   waited_us  the time the process spent blocked in waitpid and poll, which
//              quorvel calls only to wait for its children and read their
//              output; its wall-clock time less this is the time it adds
//
// At start it removes LD_PRELOAD and its own variable from the environment, so
// the programs that quorvel starts (rsync, ssh, rclone) inherit neither.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Time spent waiting for children, in nanoseconds (the program is single-threaded).
long long g_waited_ns = 0;

class WaitClock {
public:
    WaitClock() : start_(std::chrono::steady_clock::now()) {}
    WaitClock(const WaitClock&) = delete;
    WaitClock& operator=(const WaitClock&) = delete;
    ~WaitClock() {
        g_waited_ns +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

template <typename F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A plain buffer: it must still be valid in the destructor below, after the
// other libraries' static objects are gone.
char g_out_path[4096];

long peak_resident_kib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

__attribute__((constructor)) void take_over_environment() {
    if (const char* path = std::getenv("QUORVEL_BENCH_SELF_USAGE")) {
        const std::size_t length = std::strlen(path);
        if (length < sizeof g_out_path) std::memcpy(g_out_path, path, length + 1);
    }
    unsetenv("QUORVEL_BENCH_SELF_USAGE");
    unsetenv("LD_PRELOAD");
}

}  // namespace

// The program's own calls of these two land here first.
extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    static const auto real = next_definition<pid_t (*)(pid_t, int*, int)>("waitpid");
    const WaitClock clock;
    return real(pid, status, options);
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
    static const auto real = next_definition<int (*)(pollfd*, nfds_t, int)>("poll");
    const WaitClock clock;
    return real(fds, count, timeout);
}

namespace {

__attribute__((destructor)) void write_usage() {
    if (g_out_path[0] == '\0') return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long long cpu_us =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%lld %ld %lld\n", cpu_us, peak_resident_kib(), g_waited_ns / 1000);
    const int fd = ::open(g_out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0) (void)!::write(fd, text, static_cast<size_t>(n));
    ::close(fd);
}

}  // namespace
