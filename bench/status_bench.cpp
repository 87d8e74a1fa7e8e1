// Times reading a large run history the way `status` and `run --due` read it:
// the whole file read and summarised per target.
//
//   status_bench [lines]   (default 100000)
//
// The history has four targets; a line is a good backup, a failed backup
// with a long error chain, or a prune, about 150 bytes each. It is written to
// a temporary folder, read back five times, and the median is reported.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "history_lines.hpp"
#include "platform/files.hpp"
#include "services/history.hpp"
#include "services/history_read.hpp"

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const auto folder = std::filesystem::temp_directory_path() / ("quorvel-status-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string config = (folder / "quorvel.toml").string();
    const std::string history = quorvel::bench::history_lines(lines);
    if (!quorvel::platform::write_file(quorvel::services::history_path(config), history)) {
        std::fprintf(stderr, "could not write the history\n");
        return 1;
    }

    std::vector<double> ms;
    std::vector<double> cpu_ms;
    std::size_t targets = 0;
    for (int run = 0; run < 5; ++run) {
        const std::clock_t cpu_start = std::clock();
        const auto start = std::chrono::steady_clock::now();
        auto summary = quorvel::services::read_history(config);
        const auto end = std::chrono::steady_clock::now();
        cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
        if (!summary) {
            std::fprintf(stderr, "%s\n", summary.error().chain().c_str());
            return 1;
        }
        targets = summary->size();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::filesystem::remove_all(folder);
    std::sort(ms.begin(), ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    std::printf("history of %zu lines (%.1f MB), %zu targets\n", lines, static_cast<double>(history.size()) / 1e6,
                targets);
    std::printf("  time: %.1f ms wall, %.1f ms CPU (medians of 5; wall fastest %.1f, slowest %.1f)\n", ms[2], cpu_ms[2],
                ms.front(), ms.back());
    return 0;
}
