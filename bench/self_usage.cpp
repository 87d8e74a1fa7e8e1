// Preloaded (LD_PRELOAD) into one quorvel process by bench_measure. When the
// process ends it writes, to the file named by QUORVEL_BENCH_SELF_USAGE, one
// line "{cpu_us} {hwm_kib}":
//   cpu_us   user + system CPU time of the process itself (getrusage
//            RUSAGE_SELF: the children it started and waited for are not in it)
//   hwm_kib  the peak resident memory of the process image itself (VmHWM of
//            /proc/self/status, read while the process still has its memory)
//
// At start it removes LD_PRELOAD and its own variable from the environment, so
// the programs that quorvel starts (rsync, ssh, rclone) inherit neither.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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

__attribute__((destructor)) void write_usage() {
    if (g_out_path[0] == '\0') return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long long cpu_us =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%lld %ld\n", cpu_us, peak_resident_kib());
    const int fd = ::open(g_out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0) (void)!::write(fd, text, static_cast<size_t>(n));
    ::close(fd);
}

}  // namespace
