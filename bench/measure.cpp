// bench_measure: times commands for bench/run.sh and summarises the samples.
//
//   bench_measure record FILE LABEL [--self LIB] [--log LOG] -- ARGV... [--then ARGV...]...
//       Runs the commands one after the other (stdin /dev/null, stdout and
//       stderr appended to LOG, or discarded) and appends one sample line to
//       FILE: "LABEL wall_ms tree_cpu_ms tree_rss_kib self_cpu_ms self_hwm_kib
//       self_own_ms". wall_ms covers all the commands; tree_* are the CPU time
//       and the largest peak RSS of the whole process trees (wait4); self_*
//       come from the preload library LIB in the first command's own process:
//       its CPU time without its children, its own peak RSS, and its
//       wall-clock time less the time it spent waiting for its children; -1
//       without --self.
//       Any command that does not exit with 0 stops the run: nothing is
//       recorded and the exit status is 1.
//
//   bench_measure stats FILE LABEL
//       Prints "count wall_median self_cpu_median self_hwm_max tree_rss_max
//       wall_min wall_max self_own_median" over the samples of LABEL (ms, KiB;
//       -1 when absent).
//
//   bench_measure ratio FILE LABEL REFERENCE
//       The median over the rounds of wall(LABEL) / wall(REFERENCE), the n-th
//       sample of one paired with the n-th of the other: the runs of one round
//       are next to each other in time, so a change of the machine's load
//       between rounds cancels out.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sample {
    double wall_ms = 0;
    double tree_cpu_ms = 0;
    long tree_rss_kib = 0;
    double self_cpu_ms = -1;
    long self_hwm_kib = -1;
    double self_own_ms = -1;
};

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double ms_of(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// Runs one command to its end; false (with a message) unless it exits with 0.
bool run_one(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const std::string& log,
             Sample& sample) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* sink = log.empty() ? "/dev/null" : log.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, sink, O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    std::vector<char*> envp;
    envp.reserve(env_strings.size() + 1);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings(argv);
    std::vector<char*> args;
    args.reserve(arg_strings.size() + 1);
    for (auto& s : arg_strings) args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "bench_measure: could not start %s: %s\n", args[0], std::strerror(rc));
        return false;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("bench_measure: wait4");
            return false;
        }
    }
    sample.tree_cpu_ms += ms_of(usage.ru_utime) + ms_of(usage.ru_stime);
    sample.tree_rss_kib = std::max(sample.tree_rss_kib, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_measure: %s failed (%s %d)%s%s\n", args[0], WIFEXITED(status) ? "exit" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                     log.empty() ? "" : "; its output is in ", log.c_str());
        return false;
    }
    return true;
}

int record(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string file = argv[2];
    const std::string label = argv[3];
    std::string self_lib, log;
    int i = 4;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--self") == 0 && i + 1 < argc) {
            self_lib = argv[++i];
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            log = argv[++i];
        } else {
            std::fprintf(stderr, "bench_measure: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<std::vector<std::string>> commands(1);
    for (++i; i < argc; ++i) {
        if (std::strcmp(argv[i], "--then") == 0) {
            commands.emplace_back();
        } else {
            commands.back().emplace_back(argv[i]);
        }
    }
    for (const auto& c : commands) {
        if (c.empty()) {
            std::fprintf(stderr, "bench_measure: empty command\n");
            return 2;
        }
    }

    std::string usage_file;
    std::vector<std::string> self_env;
    if (!self_lib.empty()) {
        usage_file = file + ".self-" + std::to_string(getpid());
        std::remove(usage_file.c_str());
        self_env = {"LD_PRELOAD=" + self_lib, "QUORVEL_BENCH_SELF_USAGE=" + usage_file};
    }

    Sample sample;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t c = 0; c < commands.size(); ++c) {
        if (!run_one(commands[c], c == 0 ? self_env : std::vector<std::string>{}, log, sample)) return 1;
    }
    sample.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    if (!usage_file.empty()) {
        std::ifstream in(usage_file);
        long long cpu_us = -1;
        long long waited_us = -1;
        if (!(in >> cpu_us >> sample.self_hwm_kib >> waited_us)) {
            std::fprintf(stderr, "bench_measure: %s wrote no usage (is %s loadable?)\n", commands[0][0].c_str(),
                         self_lib.c_str());
            return 1;
        }
        sample.self_cpu_ms = static_cast<double>(cpu_us) / 1000.0;
        sample.self_own_ms = sample.wall_ms - static_cast<double>(waited_us) / 1000.0;
        std::remove(usage_file.c_str());
    }

    std::FILE* out = std::fopen(file.c_str(), "a");
    if (!out) {
        std::perror(file.c_str());
        return 1;
    }
    std::fprintf(out, "%s %.3f %.3f %ld %.3f %ld %.3f\n", label.c_str(), sample.wall_ms, sample.tree_cpu_ms,
                 sample.tree_rss_kib, sample.self_cpu_ms, sample.self_hwm_kib, sample.self_own_ms);
    std::fclose(out);
    return 0;
}

// The samples of one label, in the order they were recorded.
std::vector<Sample> samples_of(const char* file, const std::string& wanted) {
    std::ifstream in(file);
    std::vector<Sample> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string label;
        Sample s;
        if (!(words >> label >> s.wall_ms >> s.tree_cpu_ms >> s.tree_rss_kib >> s.self_cpu_ms >> s.self_hwm_kib >>
              s.self_own_ms))
            continue;
        if (label == wanted) out.push_back(s);
    }
    if (out.empty()) std::fprintf(stderr, "bench_measure: no samples for %s\n", wanted.c_str());
    return out;
}

int stats(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::vector<Sample> samples = samples_of(argv[2], argv[3]);
    if (samples.empty()) return 1;
    std::vector<double> walls, self_cpus, self_owns;
    walls.reserve(samples.size());
    self_cpus.reserve(samples.size());
    self_owns.reserve(samples.size());
    long self_hwm = -1, tree_rss = -1;
    for (const Sample& s : samples) {
        walls.push_back(s.wall_ms);
        if (s.self_cpu_ms >= 0) self_cpus.push_back(s.self_cpu_ms);
        if (s.self_own_ms >= 0) self_owns.push_back(s.self_own_ms);
        self_hwm = std::max(self_hwm, s.self_hwm_kib);
        tree_rss = std::max(tree_rss, s.tree_rss_kib);
    }
    std::printf("%zu %.1f %.2f %ld %ld %.1f %.1f %.1f\n", walls.size(), median(walls), median(self_cpus), self_hwm,
                tree_rss, *std::min_element(walls.begin(), walls.end()), *std::max_element(walls.begin(), walls.end()),
                median(self_owns));
    return 0;
}

int ratio(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::vector<Sample> runs = samples_of(argv[2], argv[3]);
    const std::vector<Sample> references = samples_of(argv[2], argv[4]);
    if (runs.empty() || runs.size() != references.size()) {
        std::fprintf(stderr, "bench_measure: %zu samples of %s, %zu of %s: no pairs\n", runs.size(), argv[3],
                     references.size(), argv[4]);
        return 1;
    }
    std::vector<double> ratios;
    ratios.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) ratios.push_back(runs[i].wall_ms / references[i].wall_ms);
    std::printf("%.3f\n", median(ratios));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    int rc = 2;
    if (what == "record") rc = record(argc, argv);
    if (what == "stats") rc = stats(argc, argv);
    if (what == "ratio") rc = ratio(argc, argv);
    if (rc == 2) {
        std::fprintf(stderr,
                     "usage: bench_measure record FILE LABEL [--self LIB] [--log LOG] -- ARGV... [--then ARGV...]\n"
                     "       bench_measure stats FILE LABEL\n"
                     "       bench_measure ratio FILE LABEL REFERENCE\n");
    }
    return rc;
}
