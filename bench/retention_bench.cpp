// Times the retention plan over many snapshot names with all four rules
// active, and reports the process's peak memory.
//
//   retention_bench [count]   (default 1000000)
//
// The names are one snapshot every ten minutes going back from 2025-06-30,
// newest first, as the listing gives them. The counts are large enough that
// every rule walks the whole list: the worst case for the walks.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <date/date.h>

#include "snapshots/retention.hpp"

namespace {

std::vector<std::string> make_names(std::size_t count) {
    std::vector<std::string> names;
    names.reserve(count);
    auto t = date::local_days{date::year{2025} / 6 / 30} + std::chrono::hours{23} + std::chrono::minutes{50};
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(date::format("%Y-%m-%dT%H-%M-%S", t));
        t -= std::chrono::minutes{10};
    }
    return names;
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    const std::vector<std::string> names = make_names(count);
    const long rss_before = peak_rss_kib();

    // Ten minutes apart: 1,000,000 names span about 19 years, so 7,000 days,
    // 1,000 ISO weeks and 240 months reach the end of the list.
    const quorvel::config::Retention retention{100, 7000, 1000, 240};

    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    const quorvel::snapshots::RetentionPlan plan = quorvel::snapshots::retention_plan(names, retention);
    const std::clock_t cpu_end = std::clock();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    const double cpu_ms = 1000.0 * static_cast<double>(cpu_end - cpu_start) / CLOCKS_PER_SEC;
    std::printf("retention_plan: %zu names, keep_last 100, keep_daily 7000, keep_weekly 1000, keep_monthly 240\n",
                count);
    std::printf("  kept %zu, deleted %zu\n", plan.keep.size(), plan.delete_.size());
    std::printf("  time: %.1f ms wall, %.1f ms CPU\n", ms, cpu_ms);
    std::printf("  peak RSS: %.1f MiB (names alone: %.1f MiB)\n", static_cast<double>(peak_rss_kib()) / 1024.0,
                static_cast<double>(rss_before) / 1024.0);
    return 0;
}
